// Size of a text drawn on one line in an installed font family.
//
// A family is found by its exact name among the installed fonts; Arial and
// Helvetica, Times New Roman and Times, Courier New and Courier fall back to
// the metric-compatible Liberation Sans, Serif and Mono when not installed
// under their own names. A family that is still not found, or whose file does
// not load, is measured in the default font (the font found for "Arial").
// Loaded fonts are cached for the process; safe to call from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "core/expected.hpp"
#include "vector/error.hpp"

namespace plotforge::vector {

struct TextSize {
  float width = 0.0f;   // laid-out advance times 1.172; 0 for an empty text
  float height = 0.0f;  // tallest glyph's pixel box; 0 for an empty text or only blanks
};

// Measures `text` (UTF-8) in `family` with the horizontal and vertical scales
// in pixels (the vertical scale is the pixel height of ascent minus descent).
// Success: the size in pixels. Errors: DefaultFontMissing or
// DefaultFontUnreadable when the default font is needed and cannot be had.
[[nodiscard]] core::Expected<TextSize, VectorError> measure_text(std::string_view family,
                                                                 std::string_view text,
                                                                 float scale_x, float scale_y);

struct FontBytes {
  std::shared_ptr<const std::vector<unsigned char>> bytes;  // the whole font file
  std::uint32_t index = 0;                                  // face index within the file
};

// The file bytes of the default font, read once. Errors as for measure_text.
[[nodiscard]] core::Expected<FontBytes, VectorError> default_font_bytes();

}  // namespace plotforge::vector
