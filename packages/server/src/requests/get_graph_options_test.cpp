#include "requests/get_graph_options.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <core/palette.hpp>
#include <graphics/backend.hpp>
#include <graphics/render.hpp>

namespace plotforge::server {
namespace {

// A contour plot of a 64 x 64 histogram (bin x, y holding x * y) drawn one
// pixel per bin, with the contour levels of `query`.
core::Graph contour_graph(const std::string& levels) {
  auto request = core::read_graph_query(
      "ids=a&plot_types=contour&point_colors=red&width=64&"
      "height=64&pixel_ratio=1&contour_levels=" +
      levels);
  EXPECT_TRUE(request.has_value());
  std::vector<core::GraphStyle> styles = expand_graph_options(*request, 1);
  std::vector<float> values(64 * 64);
  for (std::size_t i = 0; i < values.size(); ++i) {
    values[i] = static_cast<float>((i % 64) * (i / 64));
  }
  auto histogram = core::Histogram::create(std::move(values), 64, false);
  EXPECT_TRUE(histogram.has_value());
  core::Graph graph;
  graph.layers.push_back(core::PlotLayer::make(
      std::make_shared<core::LockedHistogram>(std::move(*histogram)), nullptr, nullptr, styles[0]));
  graph.scale = styles[0].scale;
  graph.bin_divisor = 64;
  return graph;
}

std::size_t red_pixels(const std::vector<std::uint8_t>& rgba) {
  static constexpr std::uint8_t kRed[4] = {255, 0, 0, 255};
  std::size_t n = 0;
  for (std::size_t i = 0; i + 4 <= rgba.size(); i += 4) n += std::memcmp(&rgba[i], kRed, 4) == 0;
  return n;
}

// Contour levels are the query's, however many: more levels split the plot
// into more regions, so more outline pixels. The counts are those of the
// level rule worked out apart from the renderer (bins of equal level share a
// region; a pixel is drawn where the level changes towards the next pixel
// below or to the right, the last row and column comparing with themselves).
TEST(GetGraphOptions, ContourLevelsAbove1024DrawAsManyLevels) {
  auto backend = graphics::create_backend(graphics::parse_backend("vulkan"));
  ASSERT_TRUE(backend.has_value()) << graphics::debug_string(backend.error());
  struct Case {
    const char* levels;
    std::size_t outline;
  } cases[] = {{"50", 2361}, {"1024", 3982}, {"2000", 4026}, {"100000", 4088}};
  for (const Case& c : cases) {
    const core::Graph graph = contour_graph(c.levels);
    EXPECT_EQ(graph.layers[0].style.contour_levels, std::stoul(c.levels));
    auto pixels = graphics::render_graph(*backend, graph);
    ASSERT_TRUE(pixels.has_value()) << graphics::debug_string(pixels.error());
    EXPECT_EQ(red_pixels(*pixels), c.outline) << c.levels << " levels";
  }
}

}  // namespace
}  // namespace plotforge::server
