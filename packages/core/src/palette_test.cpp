/*
 * Tests colour parsing over hex, named, functional and invalid texts, the byte order of packed
 * colours, the palette table's ids and lengths, and colour_at's blending and clamping. Invalid
 * texts are expected to come back as opaque white.
 */
#include <core/palette.hpp>

#include <cmath>
#include <cstring>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

TEST(ParseColour, Texts) {
  const Rgba white{255, 255, 255, 255};
  const struct {
    const char* text;
    Rgba want;
  } cases[] = {
      {" Blue ", {0, 0, 255, 255}},
      {"#abc", {0xaa, 0xbb, 0xcc, 255}},
      {"abc", {0xaa, 0xbb, 0xcc, 255}},
      {"#AABBCC", {0xaa, 0xbb, 0xcc, 255}},
      {"#80000080", {128, 0, 0, 128}},
      {"#f008", {255, 0, 0, 0x88}},
      {"rgba(255, 0, 0, 50%)", {255, 0, 0, 128}},
      {"rgb(255 128 0 / 0.5)", {255, 128, 0, 128}},
      {"rgb(100%, 50%, 0%)", {255, 128, 0, 255}},
      {"RGB (300, -4, 0)", {255, 0, 0, 255}},  // clamped; blank before "(" ignored
      {"hsl(120, 100%, 50%)", {0, 255, 0, 255}},
      {"hsla(0.5turn 100% 25% / 1)", {0, 128, 128, 255}},
      {"hsl(3.14159265rad, 1, 0.5)", {0, 255, 255, 255}},
      {"hwb(0 0% 0%)", {255, 0, 0, 255}},
      {"hwb(0, 60%, 60%)", {128, 128, 128, 255}},
      {"hsv(240, 100%, 100%)", {0, 0, 255, 255}},
      {"hsva(200grad, 0, 0.5, 0.25)", {128, 128, 128, 64}},
      {"rebeccapurple", {0x66, 0x33, 0x99, 255}},
      {"grey", {128, 128, 128, 255}},
      {"Gray", {128, 128, 128, 255}},
      {"transparent", {0, 0, 0, 0}},
      {"BLAC\u212A", {0, 0, 0, 255}},           // Kelvin sign: full Unicode lower-casing
      {"\u212Ahaki", {0xf0, 0xe6, 0x8c, 255}},  // "khaki"
      {"\u0130ndigo", white},                   // lower-cases to "i" + U+0307
      {"not a colour", white},
      {"#12345", white},
      {"", white},
      {"rgb(1, 2)", white},
      {"rgb(1, 2, 3, 4, 5)", white},
      {"rgb(1, x, 3)", white},
      {"cmyk(1, 2, 3)", white},
      {"rgb(1, 2, 3", white},
      {"#ggg", white},
  };
  // Each row covers one rule: trimming and case, short and long hex with alpha, percent and slash
  // syntax, clamping, hue units, named greys and Unicode lower-casing.
  for (const auto& c : cases) {
    EXPECT_EQ(parse_colour(c.text), c.want) << c.text;
  }
}

TEST(ParseColour, PackingIsRedFirstInMemory) {
  const std::uint32_t v = pack(parse_colour(" Blue "));
  unsigned char bytes[4];
  // Copying the packed word into bytes shows its memory order, with red in the first byte.
  std::memcpy(bytes, &v, 4);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 255);
  EXPECT_EQ(bytes[3], 255);
  EXPECT_EQ(unpack(pack(Rgba{1, 2, 3, 4})), (Rgba{1, 2, 3, 4}));
}

TEST(Palettes, TableAndNames) {
  // Id 10 is the rainbow row: seven texts that start and end on the same colour.
  EXPECT_EQ(palette_colours(10).size(), 7u);
  EXPECT_EQ(palette_colours(10).front(), palette_colours(10).back());
  // 16 is one past the last row.
  EXPECT_TRUE(palette_colours(16).empty());
  EXPECT_EQ(palette_colours(5), (ColourList{{0, 0, 0, 255}, {255, 255, 255, 255}}));
  EXPECT_EQ(palette_colours(kDefaultPalette).front(), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(palette_id("viridis"), 13);
  EXPECT_EQ(palette_id("brenmarkclassic"), 2);
  EXPECT_EQ(palette_id("Viridis"), std::nullopt);
  for (std::uint32_t id = 0; id < 16; ++id) {
    for (Rgba c : palette_colours(id)) EXPECT_EQ(c.a, 255) << id;  // no text fell back to white
  }
}

TEST(ColourAt, Blends) {
  const ColourList two{{0, 0, 0, 0}, {255, 255, 255, 255}};
  // Alpha truncates while colour rounds, hence 128 and 127.
  EXPECT_EQ(unpack(colour_at(two, 0.5)), (Rgba{128, 128, 128, 127}));
  const ColourList three{{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}};
  EXPECT_EQ(unpack(colour_at(three, -3)), three[0]);
  EXPECT_EQ(unpack(colour_at(three, 7)), three[2]);
  // x = 0.75 over three colours sits halfway between the second and third entries.
  EXPECT_EQ(unpack(colour_at(three, 0.75)), (Rgba{25, 0, 0, 255}));
  const ColourList one{{1, 2, 3, 4}};
  for (double x : {0.0, 0.3, 1.0}) EXPECT_EQ(unpack(colour_at(one, x)), one[0]);
  // NaN passes the clamp and ends as an all-zero packed colour.
  EXPECT_EQ(colour_at(three, std::nan("")), 0u);
  EXPECT_EQ(lerp_channels({0, 0, 0, 0}, {255, 255, 255, 255}, std::nan("")),
            (std::array<std::uint8_t, 4>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace plotforge::core
