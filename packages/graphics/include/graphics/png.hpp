// PNG encoding of rendered pixels: 8-bit RGBA, not interlaced, with the
// fastest zlib setting and the filter chosen per row (adaptive).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <core/expected.hpp>

namespace plotforge::graphics {

struct PngError {
  std::string message;  // the encoder's own text
};

// Hands `task` to another thread to run soon. The encoder does every strip
// that no helper has started itself, so a helper that starts late (or never)
// costs speed, not correctness. Empty: everything runs on the calling thread.
using SpreadWork = std::function<void(std::function<void()> task)>;

// The PNG file of `rgba` (rows top to bottom, 4 straight-alpha bytes per pixel).
// Large images are encoded in strips of rows, spread with `spread`.
// Errors: PngError when the size is 0 in either side, beyond what PNG holds, or
// does not match the number of bytes; "deflate failed"; "out of memory" when a
// strip or the file cannot be allocated. A failing strip never throws: the
// call returns only once no helper reads `rgba` any more.
[[nodiscard]] core::Expected<std::vector<std::uint8_t>, PngError> encode_png(
    std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
    const SpreadWork& spread = {});

}  // namespace plotforge::graphics
