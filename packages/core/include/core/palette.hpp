// Colours: CSS colour texts to RGBA values, the sixteen plot palettes, and the
// sampling of a colour list at a fractional position.
//
// Parsing never fails: an unparsable text is opaque white. The palette table
// is built once, on first use, and only read afterwards; every call is safe
// from any number of threads.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plotforge::core {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Rgba&, const Rgba&) = default;
};

using ColourList = std::vector<Rgba>;

// red | green << 8 | blue << 16 | alpha << 24: in little-endian memory the
// bytes read red, green, blue, alpha.
[[nodiscard]] constexpr std::uint32_t pack(Rgba c) {
  return std::uint32_t{c.r} | std::uint32_t{c.g} << 8 | std::uint32_t{c.b} << 16 |
         std::uint32_t{c.a} << 24;
}
[[nodiscard]] constexpr Rgba unpack(std::uint32_t v) {
  return {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
          static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

// A CSS colour text: a named colour, "transparent", #rgb / #rgba / #rrggbb /
// #rrggbbaa (the "#" may be left out), or rgb(), rgba(), hsl(), hsla(),
// hwb(), hwba(), hsv(), hsva(). Blanks around the text and letter case do not
// matter. Anything else gives opaque white (255, 255, 255, 255).
[[nodiscard]] Rgba parse_colour(std::string_view text);

// parse_colour of every text, in order.
[[nodiscard]] ColourList parse_colours(std::span<const std::string> texts);

// The colours of palette `id` (0 to 15); empty for any other id.
[[nodiscard]] ColourList palette_colours(std::uint32_t id);

// The id of a palette by its lower-case name ("blues", "viridis", ...), or none.
[[nodiscard]] std::optional<std::uint8_t> palette_id(std::string_view name);

// The id of the default palette, also used for names that match none.
inline constexpr std::uint8_t kDefaultPalette = 2;

// The colour at position x of a non-empty list, 0 the first entry and 1 the
// last (x is clamped; NaN gives 0 in every channel), blended between the two
// nearest entries, packed as by pack().
[[nodiscard]] std::uint32_t colour_at(std::span<const Rgba> colours, double x);

// Per-channel blend t * upper + (1 - t) * lower: red, green and blue rounded
// half away from zero, alpha truncated, all capped at 255 (NaN t gives 0).
[[nodiscard]] std::array<std::uint8_t, 4> lerp_channels(Rgba lower, Rgba upper, double t);

}  // namespace plotforge::core
