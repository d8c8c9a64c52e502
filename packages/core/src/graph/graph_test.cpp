/*
 * Tests the default style and layer, then the layout metrics for one layer, no layer and two
 * layers of different sizes, and bin_size with a zero divisor.
 */
#include <core/graph.hpp>

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

// One default-styled layer per size, with a null histogram and null axes; only the style sizes
// feed the metrics.
Graph graph_of(std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes, float scale,
               bool show_axes) {
  Graph g;
  for (auto [w, h] : sizes) {
    GraphStyle style = GraphStyle::make_default();
    style.width = w;
    style.height = h;
    g.layers.push_back(PlotLayer::make(nullptr, nullptr, nullptr, style));
  }
  g.scale = scale;
  g.show_axes = show_axes;
  return g;
}

TEST(GraphStyle, Defaults) {
  const GraphStyle s = GraphStyle::make_default();
  // The default palette's colours must equal those of palette index 2.
  EXPECT_EQ(s.colours, palette_colours(2));
  EXPECT_EQ(s.contour_levels, 50u);
  EXPECT_EQ(s.width, 256u);
  EXPECT_EQ(s.height, 256u);
  EXPECT_EQ(unpack(s.point_colour), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(s.smoothing, 0u);
  EXPECT_EQ(s.plot_type, 0);
  const PlotLayer layer = PlotLayer::make_default();
  // make_default builds a histogram even though its axes stay null.
  ASSERT_TRUE(layer.histogram);
  EXPECT_EQ(layer.histogram->histogram.res, 0u);
  EXPECT_TRUE(layer.histogram->histogram.values.empty());
}

TEST(GraphMetrics, Layouts) {
  const struct {
    Graph graph;
    PlotOrigin origin;
    std::array<float, 3> canvas;
    float left_offset;
  } cases[] = {
      {graph_of({{512, 512}}, 2, true), {2, 82, 512, 512}, {596, 596, 4}, 82},
      {graph_of({{512, 512}}, 2, false), {2, 2, 512, 512}, {516, 516, 4}, 2},
      {graph_of({}, 3, true), {3, 123, 256, 256}, {382, 382, 6}, 123},
      {graph_of({{300, 200}, {900, 900}}, 1, true), {1, 41, 300, 200}, {342, 242, 2}, 41},
  };
  // Every frame field follows from the scale and the first layer. The tick and top offsets equal
  // the scale, the left offset equals the origin's y, and the plot size is the first layer's.
  for (const auto& c : cases) {
    EXPECT_EQ(c.graph.plot_origin(), c.origin);
    EXPECT_EQ(c.graph.canvas_size(), c.canvas);
    const AxisFrame f = c.graph.axis_frame();
    EXPECT_EQ(f.colour, "black");
    EXPECT_EQ(f.left_offset, c.left_offset);
    EXPECT_EQ(f.top_offset, c.graph.scale);
    EXPECT_EQ(f.tick_offset, c.graph.scale);
    EXPECT_EQ(f.tick_scale, c.graph.scale);
    EXPECT_EQ(f.canvas_width, c.canvas[0]);
    EXPECT_EQ(f.plot_width, static_cast<float>(c.origin.width));
    EXPECT_EQ(f.plot_height, static_cast<float>(c.origin.height));
    EXPECT_FALSE(f.axis_line);
  }
}

TEST(GraphMetrics, BinSize) {
  Graph g = graph_of({{512, 512}}, 2, true);
  // 512 gives 2 in each direction, which needs a default bin_divisor of 256.
  EXPECT_EQ(g.bin_size(), (std::array<float, 4>{2, 2, 0, 512}));
  g.bin_divisor = 0;
  const float inf = std::numeric_limits<float>::infinity();
  // A zero divisor gives infinite bin sizes rather than an error.
  EXPECT_EQ(g.bin_size(), (std::array<float, 4>{inf, inf, 0, 512}));
  Graph flat = graph_of({{0, 10}}, 2, true);
  flat.bin_divisor = 0;
  EXPECT_EQ(flat.bin_size()[0], 0.0f);  // 0 / 0 is NaN, taken as 0
}

}  // namespace
}  // namespace plotforge::core
