#include "utils/plot.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

namespace plotforge::graphics {
namespace {

using Levels = std::vector<std::uint32_t>;

TEST(LevelTexture, LevelsFollowAccumulatedMass) {
  const float nan = std::nanf("");
  struct Case {
    const char* name;
    std::vector<float> values;
    std::uint32_t res;
    float offset;
    std::uint32_t levels;
    Levels want;
    std::optional<std::uint32_t> highest_level;  // else `levels`: cut to the table
  } cases[] = {
      {"all zeros draw nothing", {0, 0, 0, 0}, 2, 0, 50, {0, 0, 0, 0}},
      {"the largest value gets the last level", {0, 0, 5, 5}, 2, 0, 50, {0, 0, 50, 50}},
      {"ascending mass", {4, 3, 2, 1}, 2, 0, 4, {4, 2, 1, 1}},
      {"heat map offset lifts empty bins", {0, 0, 0, 0}, 2, 1, 50, {50, 50, 50, 50}},
      {"NaN and negative values are empty", {nan, -3, 2, 0}, 2, 0, 50, {0, 0, 50, 0}},
      {"values below one take the base without a step up",
       {0.5f, 0.25f, 0, 1},
       2,
       0,
       10,
       {1, 0, 0, 10}},
      // Without the cut the runs of value 1 and 2 would take level 1 of a
      // one-entry table.
      {"no level past the table", {0, 1, 2, 3}, 2, 0, 0, {0, 0, 0, 0}},
      // A contour of no levels: every non-empty bin below the largest value
      // takes level 1, so the outline is that of the populated region.
      {"no levels: the populated region", {0, 1, 2, 3}, 2, 0, 0, {0, 1, 1, 0}, 0xffffffffu},
  };
  for (const Case& c : cases) {
    auto levels =
        level_texture(c.values, c.res, c.offset, c.levels, c.highest_level.value_or(c.levels));
    ASSERT_TRUE(levels.has_value()) << c.name;
    EXPECT_EQ(*levels, c.want) << c.name;
  }
}

TEST(LevelTexture, EqualRunsShareALevelAndNearValuesJoinARun) {
  // 1 and 1 + 2^-24 are one run; the runs of value 2 share a level although
  // they are apart in the bins.
  auto levels = level_texture(std::vector<float>{2, 1, 1.0000001f, 2, 0, 0, 0, 9, 2}, 3, 0, 6, 6);
  ASSERT_TRUE(levels.has_value());
  EXPECT_EQ((*levels)[1], (*levels)[2]);
  EXPECT_EQ((*levels)[0], (*levels)[3]);
  EXPECT_EQ((*levels)[0], (*levels)[8]);
  EXPECT_EQ((*levels)[7], 6u);
}

TEST(PlotTextures, LengthsMustMatchTheResolution) {
  std::vector<float> v255(255, 1.0f);
  auto counts = count_texture(v255, 256);
  ASSERT_FALSE(counts.has_value());
  EXPECT_EQ(counts.error(), "Histogram Length: 255 does not Match its Resolution: 256");

  auto levels = level_texture(std::vector<float>(7, 1.0f), 4, 0, 50, 50);
  ASSERT_FALSE(levels.has_value());
  EXPECT_EQ(levels.error(), "Histogram Length: 7 does not Match its Resolution: 4");

  // 65537^2 wraps to 131073 in 32 bits: refused instead of sizing a texture
  // of four billion texels.
  auto wrapped = level_texture(std::vector<float>(131073, 1.0f), 65537, 0, 50, 50);
  ASSERT_FALSE(wrapped.has_value());
}

TEST(PlotTextures, CountsTruncateAndSaturate) {
  auto counts = count_texture(std::vector<float>{2.9f, -1.0f, std::nanf(""), 1e20f}, 4);
  ASSERT_TRUE(counts.has_value());
  EXPECT_EQ(*counts, (Levels{2, 0, 0, 4294967295u}));
}

TEST(PlotTypes, ShaderTypesAndLevelCounts) {
  EXPECT_EQ(shader_type(0), ShaderType::Histogram2d);
  EXPECT_EQ(shader_type(1), ShaderType::Histogram2d);
  EXPECT_EQ(shader_type(2), ShaderType::DotPlot);
  EXPECT_EQ(shader_type(3), ShaderType::Univariate);
  EXPECT_EQ(shader_type(4), ShaderType::Contour);
  EXPECT_EQ(level_count(4, std::nullopt), 20u);
  EXPECT_EQ(level_count(4, 7), 7u);
  EXPECT_EQ(level_count(4, 0), 0u);
  EXPECT_EQ(level_count(4, 4000000000u), 4000000000u);
  EXPECT_EQ(level_count(0, 7), 50u);
  EXPECT_EQ(table_levels(4000000000u), kMaxTableLevels);
  EXPECT_EQ(table_levels(0), 0u);
}

TEST(PlotTextures, BarsScaleByTheAxisElseTheLargestCount) {
  EXPECT_EQ(bar_scale(Levels{3, 9, 4}, 20), 20u);
  EXPECT_EQ(bar_scale(Levels{3, 9, 4}, 0), 9u);
  EXPECT_EQ(bar_scale(Levels{0, 0}, 0), 0u);
}

TEST(ColorTable, PointColourThenPaletteSamples) {
  const core::Rgba black{0, 0, 0, 255}, white{255, 255, 255, 255};
  const std::uint32_t half_red = 255u | (127u << 24);
  EXPECT_EQ(reverse_bytes(half_red), (255u << 24) | 127u);

  auto table = build_color_table(core::ColourList{black, white}, half_red, 3);
  ASSERT_EQ(table.size(), 4u);
  EXPECT_EQ(table[0], reverse_bytes(half_red));
  EXPECT_EQ(table[1], reverse_bytes(core::pack(black)));
  EXPECT_EQ(table[2], 0x808080ffu);  // 127.5 rounds half away from zero
  EXPECT_EQ(table[3], reverse_bytes(core::pack(white)));

  EXPECT_EQ(build_color_table({}, half_red, 2), (Levels(3, reverse_bytes(half_red))));
  // One level: the first palette colour, not a blend at 0 / 0.
  EXPECT_EQ(build_color_table(core::ColourList{white, black}, 0, 1)[1],
            reverse_bytes(core::pack(white)));
}

}  // namespace
}  // namespace plotforge::graphics
