#include "pipelines/plot.hpp"

#include <gtest/gtest.h>

#include "gpu/test_device.hpp"
#include "pipelines/pixel_probe.hpp"

namespace plotforge::graphics {
namespace {

using testing::near;
using testing::Pixel;
using testing::pixel_at;

constexpr Pixel kClear{0, 0, 0, 0};
constexpr Pixel kRed{255, 0, 0, 255};
constexpr Pixel kBlue{0, 0, 255, 255};
constexpr Pixel kGreen{0, 255, 0, 255};

class PlotPipelineTest : public gpu::testing::GpuTest {
 protected:
  // Draws `plot` on a 20 x 20 canvas with the plot at (2, 2), 16 x 16.
  std::vector<std::uint8_t> render(PlotInput plot) {
    plot.left = 2;
    plot.top = 2;
    plot.width = 16;
    plot.height = 16;
    auto pipeline = PlotPipeline::create(device());
    EXPECT_TRUE(pipeline.has_value());
    auto canvas = create_canvas(device(), 20, 20);
    EXPECT_TRUE(canvas.has_value());
    auto encoder = device().create_command_encoder({.label = "Command Encoder"});
    auto drawn = pipeline->draw(plot, device(), queue(), encoder, *canvas);
    EXPECT_TRUE(drawn.has_value()) << (drawn ? "" : to_string(drawn.error()));
    auto pixels = read_back(*canvas, device(), queue(), std::move(encoder));
    EXPECT_TRUE(pixels.has_value());
    return pixels ? *pixels : std::vector<std::uint8_t>(20 * 20 * 4);
  }

  const core::ColourList palette_{{255, 0, 0, 255}, {0, 0, 255, 255}};
  const std::uint32_t green_ = core::pack({0, 255, 0, 255});
};

TEST_F(PlotPipelineTest, PseudocolorDrawsLevelsFromThePalette) {
  // Row 0 (top half) empty, row 1 at the largest value: the last palette colour.
  std::vector<float> values{0, 0, 5, 5};
  auto px = render(
      {.values = values, .res = 2, .plot_type = 0, .palette = palette_, .point_colour = green_});
  EXPECT_EQ(pixel_at(px, 20, 10, 6), kClear);
  EXPECT_TRUE(near(pixel_at(px, 20, 10, 14), kBlue)) << pixel_at(px, 20, 10, 14);
  EXPECT_EQ(pixel_at(px, 20, 1, 14), kClear);  // outside the plot rectangle
  EXPECT_EQ(pixel_at(px, 20, 18, 14), kClear);
}

TEST_F(PlotPipelineTest, DotPlotAndHeatMapAndUnivariate) {
  std::vector<float> values{0, 1, 0, 3};
  auto dots = render(
      {.values = values, .res = 2, .plot_type = 2, .palette = palette_, .point_colour = green_});
  EXPECT_EQ(pixel_at(dots, 20, 5, 5), kClear);
  EXPECT_EQ(pixel_at(dots, 20, 14, 5), kGreen);
  EXPECT_EQ(pixel_at(dots, 20, 14, 14), kGreen);

  // An unsmoothed heat map lifts empty bins to a level of their own.
  auto heat = render(
      {.values = values, .res = 2, .plot_type = 1, .palette = palette_, .point_colour = green_});
  EXPECT_NE(pixel_at(heat, 20, 5, 5), kClear);
  EXPECT_TRUE(near(pixel_at(heat, 20, 14, 14), kBlue));

  // Counts 0, 10, 5, 10 scaled by 10: bars from the bottom edge.
  std::vector<float> counts{0, 10, 5, 10};
  auto bars =
      render({.values = counts, .res = 4, .plot_type = 3, .point_colour = green_, .scale_by = 10});
  EXPECT_EQ(pixel_at(bars, 20, 3, 16), kClear);  // count 0
  EXPECT_EQ(pixel_at(bars, 20, 7, 3), kGreen);   // full height
  EXPECT_EQ(pixel_at(bars, 20, 11, 6), kClear);  // half height: empty above
  EXPECT_EQ(pixel_at(bars, 20, 11, 14), kGreen);
}

TEST_F(PlotPipelineTest, ContourOutlinesLevelChangesAndStaysInsideTheTexture) {
  // A 4 x 4 histogram with one full bin at the bottom-right corner: the
  // outline runs where the level changes towards the next pixel below or right.
  std::vector<float> values(16, 0.0f);
  values[15] = 9;
  auto px = render({.values = values,
                    .res = 4,
                    .plot_type = 4,
                    .contour_levels = 5,
                    .palette = palette_,
                    .point_colour = green_});
  EXPECT_EQ(pixel_at(px, 20, 4, 4), kClear);
  EXPECT_EQ(pixel_at(px, 20, 13, 14), kGreen);  // left of the full bin
  EXPECT_EQ(pixel_at(px, 20, 15, 13), kGreen);  // above it
  EXPECT_EQ(pixel_at(px, 20, 16, 16), kClear);  // inside it
  // The last row and column compare with themselves, not with texels past the edge.
  EXPECT_EQ(pixel_at(px, 20, 6, 17), kClear);
  EXPECT_EQ(pixel_at(px, 20, 17, 6), kClear);
}

TEST_F(PlotPipelineTest, ContourOfNoLevelsOutlinesThePopulatedRegion) {
  // The four middle bins of 4 x 4 hold counts below the largest (bin 15): they
  // take level 1 and their outline is drawn; the largest bin, at level 0 like
  // the empty ones, draws nothing. Each bin is 4 x 4 pixels from (2, 2).
  std::vector<float> values{0, 0, 0, 0, 0, 1, 2, 0, 0, 3, 1, 0, 0, 0, 0, 9};
  auto px = render({.values = values,
                    .res = 4,
                    .plot_type = 4,
                    .contour_levels = 0,
                    .palette = palette_,
                    .point_colour = green_});
  EXPECT_EQ(pixel_at(px, 20, 5, 8), kGreen);    // just left of the region
  EXPECT_EQ(pixel_at(px, 20, 8, 5), kGreen);    // just above it
  EXPECT_EQ(pixel_at(px, 20, 13, 8), kGreen);   // its last column
  EXPECT_EQ(pixel_at(px, 20, 8, 13), kGreen);   // its last row
  EXPECT_EQ(pixel_at(px, 20, 8, 8), kClear);    // inside
  EXPECT_EQ(pixel_at(px, 20, 3, 3), kClear);    // outside
  EXPECT_EQ(pixel_at(px, 20, 16, 16), kClear);  // the largest bin
}

TEST_F(PlotPipelineTest, BarsWithoutALinearAxisScaleByTheLargestCount) {
  // No axis scale (none, log or biex): the tallest bar (8) reaches the top,
  // the bar of 4 half way, instead of one solid block.
  std::vector<float> counts{0, 8, 4, 8};
  auto bars = render({.values = counts, .res = 4, .plot_type = 3, .point_colour = green_});
  EXPECT_EQ(pixel_at(bars, 20, 3, 16), kClear);  // count 0
  EXPECT_EQ(pixel_at(bars, 20, 3, 3), kClear);
  EXPECT_EQ(pixel_at(bars, 20, 7, 2), kGreen);   // the tallest, at the top row
  EXPECT_EQ(pixel_at(bars, 20, 11, 6), kClear);  // half height: empty above
  EXPECT_EQ(pixel_at(bars, 20, 11, 14), kGreen);

  // No counts at all: no bars.
  std::vector<float> empty(4, 0.0f);
  auto none = render({.values = empty, .res = 4, .plot_type = 3, .point_colour = green_});
  for (std::uint32_t y = 2; y < 18; ++y) {
    for (std::uint32_t x = 2; x < 18; ++x)
      ASSERT_EQ(pixel_at(none, 20, x, y), kClear) << x << "," << y;
  }
}

TEST_F(PlotPipelineTest, LengthMismatchFailsBeforeDrawing) {
  auto pipeline = PlotPipeline::create(device());
  ASSERT_TRUE(pipeline.has_value());
  auto canvas = create_canvas(device(), 4, 4);
  ASSERT_TRUE(canvas.has_value());
  auto encoder = device().create_command_encoder({});
  std::vector<float> values(255, 1.0f);
  auto drawn = pipeline->draw({.values = values, .res = 256, .plot_type = 3}, device(), queue(),
                              encoder, *canvas);
  ASSERT_FALSE(drawn.has_value());
  EXPECT_EQ(to_string(drawn.error()),
            "Graphics Error: Histogram Length: 255 does not Match its Resolution: 256");
}

}  // namespace
}  // namespace plotforge::graphics
