// A parsed font file and the one-line layout that text measuring needs.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vector/line_steps.hpp"
#include "vector/measure_text.hpp"

namespace plotforge::vector::detail {

// Reads a whole font file; none when it cannot be read.
[[nodiscard]] std::shared_ptr<const std::vector<unsigned char>> read_font_file(
    const std::string& path);

class LoadedFont {
 public:
  // Parses face `index` of `bytes`; null when it is not a scalable font.
  static std::shared_ptr<const LoadedFont> parse(
      std::shared_ptr<const std::vector<unsigned char>> bytes, std::uint32_t index);
  ~LoadedFont();
  LoadedFont(const LoadedFont&) = delete;
  LoadedFont& operator=(const LoadedFont&) = delete;

  // Lays `text` out on one line from (0, 0): each glyph at the running caret,
  // which moves by the scaled advance plus the pair kerning of the kern table;
  // metrics in font units, unhinted.
  TextSize measure(std::string_view text, float scale_x, float scale_y) const;

  // Pixels per font unit for the horizontal scale `scale_x`, as measure uses it.
  float unit_scale(float scale_x) const;
  // The glyph of `c` and its advance scaled by `fx`.
  std::pair<unsigned, float> scaled_glyph(char32_t c, float fx) const;
  // The kerning between two glyphs scaled by `fx`, as measure adds it.
  float pair_kerning(unsigned left, unsigned right, float fx) const;
  // Reads the steps of the characters of `text` from `at` into `out` (see
  // LineSteps::read), without their closing kerning.
  std::size_t steps(std::string_view text, LineSteps::Position& at, float fx,
                    std::span<LineStep> out) const;

 private:
  struct Handles;
  explicit LoadedFont(std::unique_ptr<Handles> handles);

  // What a measurement needs of one character, in font units.
  struct Glyph {
    unsigned index = 0;  // 0: the font's missing glyph
    float advance = 0.0f;
    float y_min = 0.0f;
    float y_max = 0.0f;
    bool has_outline = false;
  };
  Glyph glyph(char32_t c) const;  // with mutex_ held
  // Pair kerning in font units scaled by `fx`; 0 without a kern table.
  float kerning(unsigned left, unsigned right, float fx) const;  // with mutex_ held

  std::unique_ptr<Handles> handles_;
  // A FreeType face is not thread-safe; every use of it, and of the glyph
  // cache, holds this lock.
  mutable std::mutex mutex_;
  mutable std::unordered_map<char32_t, Glyph> glyphs_;
  // Chart texts are mostly Latin, and a long name is laid out character by
  // character: the first code points and the pairs of the first glyphs are
  // kept in tables, without a hash lookup or a kern table search each.
  static constexpr std::size_t kTableSize = 256;
  mutable std::array<Glyph, kTableSize> table_glyphs_{};
  mutable std::bitset<kTableSize> table_glyph_loaded_;
  // Pair kerning in font units (kern table values are 16-bit), read once each.
  struct PairKerning {
    std::array<std::int16_t, kTableSize * kTableSize> units{};
    std::bitset<kTableSize * kTableSize> known;
  };
  mutable std::unique_ptr<PairKerning> pair_kerning_;
};

}  // namespace plotforge::vector::detail
