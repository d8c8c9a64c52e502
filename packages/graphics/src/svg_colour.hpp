// Colour texts of SVG paints.
#pragma once

#include <cstdint>
#include <string_view>

namespace plotforge::graphics {

struct Rgba {
  std::uint8_t red = 0, green = 0, blue = 0, alpha = 255;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

// A CSS colour text as the rest of the service reads colours: a text that does
// not parse gives opaque white.
[[nodiscard]] Rgba parse_svg_colour(std::string_view text);

}  // namespace plotforge::graphics
