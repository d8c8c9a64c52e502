/*
 * Copies core::parse_colour's channels into the graphics Rgba.
 */
#include "svg_colour.hpp"

#include <core/palette.hpp>

namespace plotforge::graphics {

Rgba parse_svg_colour(std::string_view text) {
  core::Rgba c = core::parse_colour(text);
  return {c.r, c.g, c.b, c.a};
}

}  // namespace plotforge::graphics
