// The caret arithmetic of measure_text, handed out one character at a time, so
// that a caller can measure many prefixes or suffixes of one text (each
// followed by one closing character, such as an ellipsis) in one walk instead
// of laying every one of them out again. Widths built from these steps with
// the functions below equal measure_text's for the same text, bit for bit.
//
// A walk needs no memory beyond the caller's buffer of steps, whatever the
// length of the text.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/expected.hpp"
#include "vector/error.hpp"

namespace plotforge::vector {

namespace detail {
class LoadedFont;
}

// One character of the line, its metrics scaled to pixels.
struct LineStep {
  char32_t character = 0;   // U+FFFD for each byte of malformed UTF-8
  std::uint32_t bytes = 0;  // its length in the text
  unsigned glyph = 0;
  float kerning = 0.0f;  // pair kerning with the character before it; 0 at a walk's start
  float advance = 0.0f;
  float closing_kerning =
      0.0f;  // pair kerning between it and the closing character, when asked for
};

// The caret of a line: 0 before the first character; then each character
// moves it by its kerning (all but the first) and then by its advance.
[[nodiscard]] inline float caret_after(float caret, const LineStep& step, bool first) {
  if (!first) caret += step.kerning;
  return caret + step.advance;
}

// measure_text's width of a non-empty line whose caret ended at `caret`.
[[nodiscard]] inline float line_width(float caret) { return caret * 1.172f; }

class LineSteps {
 public:
  // Where a walk stands: a byte offset and the glyph before it.
  struct Position {
    std::size_t byte = 0;
    unsigned previous = 0;
    bool first = true;  // no character read yet: the next one gets no kerning
  };

  // Starts a walk at byte `byte`, which must begin a character.
  [[nodiscard]] static Position start_at(std::size_t byte) { return {byte, 0, true}; }

  // Reads the next characters into `out` and moves `at` past them. Returns how
  // many were read: out.size(), fewer only at the end of the text.
  std::size_t read(Position& at, std::span<LineStep> out, bool closing_kerning) const;

  // The pair kerning between a read character and the closing one.
  float closing_kerning(const LineStep& step) const;
  // A LineSteps is used by one thread at a time: it keeps what it has read.

  std::string_view text() const { return text_; }
  float closing_advance() const { return closing_advance_; }

  // measure_text's width of the walked characters plus the closing one, from
  // the caret after the last of them and that character's closing kerning.
  [[nodiscard]] float width_with_closing(float caret, float closing_kerning) const {
    return line_width((caret + closing_kerning) + closing_advance_);
  }
  // The width of the closing character alone.
  [[nodiscard]] float closing_width() const { return line_width(0.0f + closing_advance_); }

 private:
  friend core::Expected<LineSteps, VectorError> line_steps(std::string_view, std::string_view,
                                                           float, char32_t);
  LineSteps() = default;
  std::shared_ptr<const detail::LoadedFont> font_;
  std::string_view text_;
  float pixels_per_unit_ = 0.0f;  // horizontal
  unsigned closing_glyph_ = 0;
  float closing_advance_ = 0.0f;
  // Closing kerning after the first glyphs, read once each: a walk asks for
  // it after every character.
  static constexpr std::size_t kClosingTable = 256;
  mutable std::array<float, kClosingTable> closing_kerning_{};
  mutable std::bitset<kClosingTable> closing_kerning_known_;
};

// The steps of `text` (UTF-8, kept alive by the caller while they are read) in
// `family` at the horizontal scale of measure_text (widths do not depend on
// the vertical one), with `closing` as the character that the caller appends
// to the texts it measures.
// Errors: those of measure_text, when the default font cannot be had.
[[nodiscard]] core::Expected<LineSteps, VectorError> line_steps(std::string_view family,
                                                                std::string_view text,
                                                                float scale_x, char32_t closing);

}  // namespace plotforge::vector
