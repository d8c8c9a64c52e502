/*
 * Checks load_fonts against a table of expected names and metrics. It then parses each slot's
 * bytes again with FreeType, which must report the expected style name and the same units per em.
 * It also checks that slots 0 and 5 alias the same bytes, and that font_slot maps its inputs to
 * the expected slots.
 */
#include "graphics/fonts.hpp"

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>

namespace plotforge::graphics {
namespace {

TEST(LoadFonts, SlotsHoldTheFacesAndMetricsOfTheTable) {
  struct Row {
    const char* name;
    std::uint16_t units_per_em;
    std::int16_t ascent, descent;
    const char* style;  // FreeType's style name of the face
  };
  const Row rows[kFontCount] = {
      {"Roboto Black", 2048, 1900, -500, "Black"},
      {"Roboto Light", 2048, 1900, -500, "Light"},
      {"Roboto Regular", 2048, 1900, -500, "Regular"},
      {"Roboto Medium", 2048, 1900, -500, "Medium"},
      {"Roboto Bold", 2048, 1900, -500, "Bold"},
      {"Roboto Black", 2048, 1900, -500, "Black"},
      {"Fira Sans Thin", 1000, 935, -265, "Thin"},
      {"Fira Sans Light", 1000, 935, -265, "Light"},
      {"Fira Sans Regular", 1000, 935, -265, "Regular"},
      {"Fira Sans Medium", 1000, 935, -265, "Medium"},
      {"Fira Sans Bold", 1000, 935, -265, "Bold"},
      {"Fira Sans Black", 1000, 935, -265, "Black"},
  };
  auto fonts = load_fonts();
  // On failure the error text is printed, so a broken embedded file shows which slot failed to
  // parse.
  ASSERT_TRUE(fonts) << to_string(fonts.error());
  FT_Library library;
  // FreeType is set up once for all slots and released after the loop.
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  for (std::size_t slot = 0; slot < kFontCount; ++slot) {
    SCOPED_TRACE(slot);
    const Font& font = (*fonts)[slot];
    EXPECT_EQ(font.name, rows[slot].name);
    EXPECT_EQ(font.units_per_em, rows[slot].units_per_em);
    EXPECT_EQ(font.ascent, rows[slot].ascent);
    EXPECT_EQ(font.descent, rows[slot].descent);
    // An independent parser reads the same face from the same bytes.
    FT_Face face;
    // FreeType reads the face straight from the slot's bytes, so this fails if the embedded data
    // is not a valid face at index 0.
    ASSERT_EQ(FT_New_Memory_Face(library, font.data.data(), static_cast<FT_Long>(font.data.size()),
                                 0, &face),
              0);
    EXPECT_STREQ(face->style_name, rows[slot].style);
    EXPECT_EQ(face->units_per_EM, rows[slot].units_per_em);
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  // Slot 0 is the very bytes of slot 5, not a copy of a thin face.
  EXPECT_EQ((*fonts)[0].data.data(), (*fonts)[5].data.data());
}

TEST(FontSlot, WeightPlusSixForFiraSans) {
  // Expected values follow the test's rule of weight plus six for the second family: weight 1
  // gives 7 and weight 5 gives 11. For the first family the weight maps directly, 4 to 4 and 0 to
  // 0.
  EXPECT_EQ(font_slot({11.2f, 1, 1}), 7u);
  EXPECT_EQ(font_slot({10.0f, 0, 0}), 0u);  // thin Roboto draws with Roboto Black
  EXPECT_EQ(font_slot({10.0f, 5, 1}), 11u);
  EXPECT_EQ(font_slot({10.0f, 4, 0}), 4u);
}

}  // namespace
}  // namespace plotforge::graphics
