// The twelve built-in fonts, compiled into the program, in slot order
// (slot = weight + 6 * family of a TextStyle). Roboto has no thin face here:
// slot 0 holds the Roboto Black bytes, so a thin Roboto style draws black.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include <core/expected.hpp>

#include "graphics/error.hpp"
#include "graphics/settings.hpp"

namespace plotforge::graphics {

inline constexpr std::size_t kFontCount = 12;

struct Font {
  std::string_view name;               // "Fira Sans Light"
  std::span<const std::uint8_t> data;  // the TrueType file
  // From the font's head and hhea tables, in font units.
  std::uint16_t units_per_em = 0;
  std::int16_t ascent = 0;
  std::int16_t descent = 0;  // negative below the baseline
};

using FontSet = std::array<Font, kFontCount>;

// The slot of a style: weight + 6 when the family is 1 (Fira Sans), else
// weight. Slots beyond 11 name no font.
[[nodiscard]] constexpr std::size_t font_slot(const TextStyle& style) {
  return std::size_t{style.weight} + (style.family == 1 ? 6 : 0);
}

// Parses the twelve built-in fonts in slot order.
// Errors: Graphics naming the slot whose data is not a TrueType font with head
// and hhea tables (the shipped data always parses).
[[nodiscard]] core::Expected<FontSet, GraphicsError> load_fonts();

}  // namespace plotforge::graphics
