// PNG encoding of rendered pixels: 8-bit RGBA, not interlaced, with the
// fastest zlib setting and the filter chosen per row (adaptive).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <core/expected.hpp>

namespace plotforge::graphics {

struct PngError {
  std::string message;  // the encoder's own text
};

// The PNG file of `rgba` (rows top to bottom, 4 straight-alpha bytes per pixel).
// Errors: PngError when the size is 0 in either side, beyond what PNG holds, or
// does not match the number of bytes, or when libpng fails.
[[nodiscard]] core::Expected<std::vector<std::uint8_t>, PngError> encode_png(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace plotforge::graphics
