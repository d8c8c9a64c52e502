/*
 * Checks the placement arithmetic of format_tick_label on horizontal and vertical axes, with and
 * without the axis band, and which labels it flags as the origin.
 */
#include "vector/axis_label.hpp"

#include <gtest/gtest.h>

namespace plotforge::vector {
namespace {

core::Graph graph_of(float scale, bool show_axes) {
  core::Graph graph;
  core::GraphStyle style = core::GraphStyle::make_default();
  style.width = 512;
  style.height = 300;
  graph.layers.push_back(core::PlotLayer::make(nullptr, nullptr, nullptr, style));
  graph.scale = scale;
  graph.show_axes = show_axes;
  return graph;
}

TEST(FormatTickLabel, Placement) {
  const core::TextStyle style{11.2f, 1, 1};
  // Position 102, precision 4, offset 2, value 1000, no power: shown as "1K".
  const Tick tick{TickKind::Major, 102, 4, 2, 1000, 0, 0};
  AxisLabel x = format_tick_label(tick, graph_of(2, true), style, false);
  EXPECT_EQ(x.text, "1K");
  // Position minus offset, 102 - 2, plus the 40 x 2 band and 2 pixels.
  EXPECT_EQ(x.x, 100 + 80 + 2);
  // 2s + (6s + plot height) with s = 2 and a 300-pixel plot.
  EXPECT_EQ(x.y, 4 + (12 + 300));
  EXPECT_EQ(x.h_align, 1);
  EXPECT_EQ(x.v_align, 0);
  EXPECT_EQ(x.scale, 2);
  EXPECT_EQ(x.style, style);
  EXPECT_FALSE(x.origin);

  AxisLabel y = format_tick_label(tick, graph_of(2, true), style, true);
  // The band of 80, less 6s = 12 and 2s = 4.
  EXPECT_EQ(y.x, 80 - 12 - 4);
  EXPECT_EQ(y.y, 101);
  EXPECT_EQ(y.h_align, 2);
  EXPECT_EQ(y.v_align, 1);

  AxisLabel bare = format_tick_label(tick, graph_of(1, false), style, true);
  // Without axes the band is 0, leaving -6 - 2 at scale 1.
  EXPECT_EQ(bare.x, -8);
}

TEST(FormatTickLabel, OriginLabels) {
  const core::Graph graph = graph_of(2, true);
  const core::TextStyle style{};
  struct Case {
    Tick tick;
    bool origin;
  };
  // Power ticks are judged by exponent alone and plain ones by magnitude, so 1e-17 counts as zero
  // but 0.5 does not.
  const Case cases[] = {
      {Tick{TickKind::Major, 0, 0, 2, 10, 1, 0}, true},  // 10⁰ on a logarithmic axis
      {Tick{TickKind::Major, 0, 0, 2, 10, 1, 1}, false},
      {Tick{TickKind::Major, 0, 0, 2, 0, 0, 0}, true},  // plain 0
      {Tick{TickKind::Major, 0, 4, 2, 1e-17, 0, 0}, true},
      {Tick{TickKind::Major, 0, 4, 2, 0.5, 0, 0}, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(format_tick_label(c.tick, graph, style, false).origin, c.origin);
}

}  // namespace
}  // namespace plotforge::vector
