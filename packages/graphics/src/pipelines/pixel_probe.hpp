// Test helpers: pixels of a read-back canvas.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

namespace plotforge::graphics::testing {

// One RGBA8 canvas pixel. operator<< prints the channels as numbers so that test failures show
// values rather than characters.
struct Pixel {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Pixel&, const Pixel&) = default;
  friend std::ostream& operator<<(std::ostream& os, const Pixel& p) {
    return os << "(" << int(p.r) << ", " << int(p.g) << ", " << int(p.b) << ", " << int(p.a) << ")";
  }
};

inline Pixel pixel_at(const std::vector<std::uint8_t>& rgba, std::uint32_t width, std::uint32_t x,
                      std::uint32_t y) {
  // Rows are assumed to be packed at 4 × width bytes with no padding. The index is computed in
  // size_t so that y × width cannot wrap in 32 bits.
  std::size_t i = (std::size_t{y} * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

// Channels within a few levels: rasterisers round differently.
inline bool near(Pixel a, Pixel b, int tolerance = 3) {
  // The uint8_t channels are promoted to int, so a difference can be negative and std::abs
  // measures it.
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

}  // namespace plotforge::graphics::testing
