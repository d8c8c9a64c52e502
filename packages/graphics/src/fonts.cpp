/*
 * Loads the built-in font set from embedded font files. Each of the kFontCount slots takes a name
 * and file bytes from kSlots. A small sfnt table-directory reader then finds the 'head' and 'hhea'
 * tables and reads units per em, ascent and descent. If any slot's file lacks a table, is
 * truncated or fails the head magic check, load_fonts returns a Graphics error naming that slot.
 */
#include "graphics/fonts.hpp"

#include <optional>
#include <string>

namespace plotforge::graphics {

// Defined by pf_embed_fonts (cmake/Fonts.cmake): the eleven font files in the
// order of packages/graphics/CMakeLists.txt.
std::span<const std::uint8_t> embedded_font_file(std::size_t index);

namespace {

struct Slot {
  std::string_view name;
  std::size_t file;  // index into the embedded files
};

// Twelve slots over eleven files: slots 0 and 5 both point at file 0, so they share the same bytes
// rather than holding copies.
constexpr Slot kSlots[kFontCount] = {
    {"Roboto Black", 0},     {"Roboto Light", 1},    {"Roboto Regular", 2},
    {"Roboto Medium", 3},    {"Roboto Bold", 4},     {"Roboto Black", 0},
    {"Fira Sans Thin", 5},   {"Fira Sans Light", 6}, {"Fira Sans Regular", 7},
    {"Fira Sans Medium", 8}, {"Fira Sans Bold", 9},  {"Fira Sans Black", 10},
};

// Big-endian reads with no bounds check of their own; callers must first make sure at+1 (or at+3
// for u32) lies inside the span.
std::uint16_t u16(std::span<const std::uint8_t> d, std::size_t at) {
  return static_cast<std::uint16_t>(d[at] << 8 | d[at + 1]);
}
std::uint32_t u32(std::span<const std::uint8_t> d, std::size_t at) {
  return std::uint32_t{u16(d, at)} << 16 | u16(d, at + 2);
}

// The table's bytes, when the directory names it and it lies inside the file.
std::optional<std::span<const std::uint8_t>> table(std::span<const std::uint8_t> d,
                                                   std::string_view tag) {
  if (d.size() < 12) return std::nullopt;
  std::uint32_t version = u32(d, 0);
  // Only three sfnt version values are accepted; any other leading word means the data is not
  // treated as a font.
  if (version != 0x00010000 && version != 0x74727565 /* 'true' */ && version != 0x4F54544F) {
    return std::nullopt;
  }
  std::size_t count = u16(d, 4);
  // The header is 12 bytes and each table record is 16, so for example 10 tables need at least 172
  // bytes before any record is read.
  if (d.size() < 12 + 16 * count) return std::nullopt;
  for (std::size_t i = 0; i < count; ++i) {
    std::size_t record = 12 + 16 * i;
    // Tags are compared as four raw bytes, so the match is exact and case-sensitive.
    if (std::string_view(reinterpret_cast<const char*>(d.data() + record), 4) != tag) continue;
    std::uint64_t offset = u32(d, record + 8);
    std::uint64_t length = u32(d, record + 12);
    // Compares the length with the bytes left after offset, not offset + length, so a huge offset
    // or length cannot wrap around.
    if (offset > d.size() || length > d.size() - offset) return std::nullopt;
    return d.subspan(offset, length);
  }
  return std::nullopt;
}

}  // namespace

core::Expected<FontSet, GraphicsError> load_fonts() {
  FontSet fonts;
  for (std::size_t slot = 0; slot < kFontCount; ++slot) {
    Font& font = fonts[slot];
    font.name = kSlots[slot].name;
    font.data = embedded_font_file(kSlots[slot].file);
    auto head = table(font.data, "head");
    auto hhea = table(font.data, "hhea");
    // The minimum sizes keep the fixed offsets read below inside each table. The u32 at head
    // offset 12 must equal the expected magic number, or the file is rejected.
    if (!head || !hhea || head->size() < 54 || hhea->size() < 36 || u32(*head, 12) != 0x5F0F3CF5) {
      return core::fail(GraphicsError::graphics("Built-in font " + std::to_string(slot) + " (" +
                                                std::string(font.name) + ") does not parse"));
    }
    // Units per em sits at head offset 18. Ascent and descent sit at hhea offsets 4 and 6 and are
    // reinterpreted as signed, so descent comes out negative, e.g. -500.
    font.units_per_em = u16(*head, 18);
    font.ascent = static_cast<std::int16_t>(u16(*hhea, 4));
    font.descent = static_cast<std::int16_t>(u16(*hhea, 6));
  }
  return fonts;
}

}  // namespace plotforge::graphics
