/*
 * Tests axis building and rendering against a fixed 512 x 512 plot frame with tick offset 2 and
 * tick scale 2. They cover the mark sizes and label markup from add_tick, and the transforms and
 * groups of render_axis. They also cover its culling of colliding labels and the zero label's
 * clear zone. Last comes the tick rule build_axis picks for each scale kind, and its empty
 * results.
 */
#include "vector/axis.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <vector_testing/xml_check.hpp>
#include "vector/measure_text.hpp"

namespace plotforge::vector {
namespace {

// Left offset 82 and top offset 2 give the horizontal group translate(82,514); the axis line is
// off unless asked for.
core::AxisFrame frame(bool axis_line = false) {
  core::AxisFrame f;
  f.colour = "black";
  f.canvas_width = 596;
  f.canvas_height = 596;
  f.plot_width = 512;
  f.plot_height = 512;
  f.tick_offset = 2;
  f.left_offset = 82;
  f.top_offset = 2;
  f.tick_scale = 2;
  f.axis_line = axis_line;
  return f;
}

// Callers pass n >= 2, since the step divides by n - 1; both ends are included.
std::vector<double> linspace(double a, double b, std::size_t n) {
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = a + (b - a) * static_cast<double>(i) / static_cast<double>(n - 1);
  return v;
}

// A Major tick with precision 4 and offset 2, so its mark and label x is position - 2.
Tick major(float position, double value) {
  return Tick{TickKind::Major, position, 4, 2, value, 0, 0};
}

std::vector<std::string> kept_labels(const Element& group) {
  // The first child group after an optional axis line holds the kept labels.
  const Element* labels = nullptr;
  for (const Element& child : group.children()) {
    if (child.name() == "g") {
      labels = &child;
      break;
    }
  }
  std::vector<std::string> out;
  if (!labels) return out;
  // Each kept label is a text element whose first child holds the label text.
  for (const Element& text : labels->children()) out.push_back(text.children().at(0).text());
  return out;
}

TEST(AddTick, MarksByKind) {
  Axis axis = new_axis(false, frame(), std::nullopt, linspace(0, 1023, 1024));
  // Expected rects: Major 2s x 6s = 4 x 12 at 100 - 2; Half 4 x 8 at 48; Minor s x 2s = 2 x 4 at
  // 20 - 2 + 0.5 = 18.5.
  add_tick(axis, major(100, 200));
  add_tick(axis, Tick{TickKind::Half, 50, 0, 2, 0, 0, 0});
  add_tick(axis, Tick{TickKind::Minor, 20, 0, 2, 0, 0, 0});
  ASSERT_EQ(axis.elements.size(), 3u);
  ASSERT_EQ(axis.ticks.size(), 1u);
  EXPECT_EQ(testing::written(axis.elements[0].rect),
            "<rect fill=\"black\" height=\"12\" width=\"4\" x=\"98\" y=\"2\"/>");
  EXPECT_EQ(testing::written(axis.elements[1].rect),
            "<rect fill=\"black\" height=\"8\" width=\"4\" x=\"48\" y=\"2\"/>");
  EXPECT_EQ(testing::written(axis.elements[2].rect),
            "<rect fill=\"black\" height=\"4\" width=\"2\" x=\"18.5\" y=\"2\"/>");
  EXPECT_FALSE(axis.elements[1].label.has_value());
  ASSERT_TRUE(axis.elements[0].label.has_value());
  // A horizontal label is centred on its mark and turns about (98, 0); 200 lies outside the
  // decimal range, so it is abbreviated, which leaves it as "200".
  EXPECT_EQ(
      testing::written(*axis.elements[0].label),
      "<text fill=\"black\" font-family=\"Arial\" font-size=\"0.75em\" text-anchor=\"middle\" "
      "transform=\"translate(1,14) rotate(0)\" transform-origin=\"98 0\" x=\"98\" "
      "y=\"0.5em\">\n200\n</text>");
  EXPECT_EQ(axis.style, kDefaultAxisTextStyle);
}

TEST(AddTick, VerticalLabel) {
  // On a vertical axis the label origin is 10.5 - 2 = 8.5, and 0.5 lies in the decimal range, so
  // it is printed as ".5" without the leading zero.
  Axis axis = new_axis(true, frame(), core::TextStyle{14, 2, 0}, linspace(0, 1, 11));
  add_tick(axis, major(10.5f, 0.5));
  const Element& label = *axis.elements[0].label;
  EXPECT_EQ(*label.attribute("text-anchor"), "end");
  EXPECT_EQ(*label.attribute("transform"), "translate(-2,10) rotate(-90)");
  EXPECT_EQ(*label.attribute("transform-origin"), "8.5 0");
  EXPECT_EQ(label.children().at(0).text(), ".5");
  EXPECT_EQ(axis.style, (core::TextStyle{14, 2, 0}));
}

TEST(RenderAxis, GroupsAndTransforms) {
  Axis axis = linear_ticks(linspace(0, 1023, 1024), frame(), false, std::nullopt, 0, 1024);
  auto group = render_axis(std::move(axis));
  ASSERT_TRUE(group.has_value());
  // 82 is the left offset; 514 is the plot height 512 plus the top offset 2.
  EXPECT_EQ(*group->attribute("transform"), "translate(82,514)");
  ASSERT_EQ(group->children().size(), 3u);
  EXPECT_EQ(group->children()[1].children().size(), 6u);   // major marks
  EXPECT_EQ(group->children()[2].children().size(), 26u);  // minor marks
  // Majors 200 values apart sit about 100 pixels apart on this 514-pixel axis, far more than a
  // label's width, so none is culled.
  EXPECT_EQ(kept_labels(*group), (std::vector<std::string>{"0", "200", "400", "600", "800", "1K"}));
  std::string svg = testing::written(*group);
  EXPECT_WELL_FORMED(svg);

  Axis vertical = linear_ticks(linspace(0, 1023, 1024), frame(true), true, std::nullopt, 0, 1024);
  auto turned = render_axis(std::move(vertical));
  ASSERT_TRUE(turned.has_value());
  EXPECT_EQ(*turned->attribute("transform"), "translate(82,0) rotate(90)");
  // With the axis line on, the line comes first: width 1.5 x 2 + 512 = 515, and x = -0.5 x 2 on a
  // vertical axis.
  EXPECT_EQ(testing::written(turned->children()[0]),
            "<rect fill=\"black\" height=\"2\" width=\"515\" x=\"-1\"/>");
  EXPECT_WELL_FORMED(testing::written(*turned));

  // An empty table still gets its axis line, which starts at -2 on a horizontal axis.
  Axis line = new_axis(false, frame(true), std::nullopt, {});
  auto lined = render_axis(std::move(line));
  EXPECT_EQ(testing::written(lined->children()[0]),
            "<rect fill=\"black\" height=\"2\" width=\"515\" x=\"-2\"/>");
}

TEST(RenderAxis, CollidingLabelsAreBothDropped) {
  // The width of "1000" as measured for culling; the first two labels are placed exactly that far
  // apart.
  const float w = measure_text("Arial", "1000", 12, 12)->width;
  Axis axis = new_axis(false, frame(), std::nullopt, linspace(0, 1e6, 11));
  // Offsets are 2, so label x = position - 2; "1000" and "2000" are equally wide
  // and their intervals touch exactly.
  add_tick(axis, major(102, 1000));
  add_tick(axis, major(102 + w, 2000));
  add_tick(axis, major(400, 5000));
  // The two touching labels meet each other, so both are dropped and only 5K at 400 remains.
  EXPECT_EQ(kept_labels(*render_axis(axis)), (std::vector<std::string>{"5K"}));

  Axis apart = new_axis(false, frame(), std::nullopt, linspace(0, 1e6, 11));
  add_tick(apart, major(102, 1000));
  add_tick(apart, major(102 + w * 1.01f, 2000));
  // One percent further apart, the spans no longer meet and both labels stay.
  EXPECT_EQ(kept_labels(*render_axis(apart)), (std::vector<std::string>{"1K", "2K"}));
}

TEST(RenderAxis, ZeroLabelIsKeptAndClearsItsNeighbourhood) {
  // On a vertical axis labels span their height: 9 px for "0", 8 px for "1",
  // so their intervals stop meeting beyond 8.5 px but the zero label keeps
  // 9 px clear.
  ASSERT_EQ(measure_text("Arial", "0", 12, 12)->height, 9.0f);
  ASSERT_EQ(measure_text("Arial", "1", 12, 12)->height, 8.0f);
  struct Case {
    float distance;
    std::vector<std::string> kept;
  };
  // At 4 and 8.75 the "1" label falls in the zero label's 9-pixel clear zone, even though at 8.75
  // the spans (4.5 + 4) no longer meet; at 9 the distance is no longer less than 9.
  const Case cases[] = {
      {4.0f, {"0"}},
      {8.75f, {"0"}},
      {9.0f, {"0", "1"}},
  };
  for (const Case& c : cases) {
    Axis axis = new_axis(true, frame(), std::nullopt, linspace(-10, 10, 21));
    add_tick(axis, major(102, 0));
    add_tick(axis, major(102 + c.distance, 1));
    EXPECT_EQ(kept_labels(*render_axis(std::move(axis))), c.kept) << c.distance;
  }
}

TEST(BuildAxis, ByScaleAndSwitch) {
  core::Graph graph;
  core::GraphStyle style = core::GraphStyle::make_default();
  style.width = 512;
  style.height = 512;
  graph.layers.push_back(core::PlotLayer::make(nullptr, nullptr, nullptr, style));
  auto axis_of = [](core::AxisKind kind, std::vector<double> values, std::uint8_t vertical) {
    core::AxisScale scale;
    scale.kind = kind;
    scale.values = std::move(values);
    scale.min = 0;
    scale.max = 1024;
    scale.vertical = vertical;
    return std::make_shared<const core::AxisScale>(std::move(scale));
  };
  graph.x_axis = axis_of(core::AxisKind::Linear, linspace(0, 1023, 1024), 0);
  // A log table from 1 to 100000 holds the decades 10⁰ to 10⁵: six power majors, the last labelled
  // 10⁵.
  graph.y_axis = axis_of(core::AxisKind::Log, linspace(1, 100000, 1024), 1);
  EXPECT_FALSE(build_axis(0, graph, std::nullopt).has_value());  // axes not shown

  graph.show_axes = true;
  std::optional<Axis> x = build_axis(0, graph, std::nullopt);
  std::optional<Axis> y = build_axis(1, graph, std::nullopt);
  ASSERT_TRUE(x && y);
  EXPECT_FALSE(x->vertical);
  EXPECT_TRUE(y->vertical);
  EXPECT_EQ(x->ticks.size(), 6u);
  EXPECT_EQ(y->ticks.size(), 6u);
  EXPECT_EQ(tick_label(y->ticks.back()), "10\u2075");
  EXPECT_EQ(x->frame.left_offset, 82);
  // Larger values sit higher on the vertical axis.
  EXPECT_LT(y->ticks.back().position, y->ticks.front().position);

  graph.x_axis = axis_of(core::AxisKind::Arctanh, linspace(-0.99999, 0.99999, 2001), 0);
  // All seven arctanh majors lie within ±0.99999, so all are made.
  EXPECT_EQ(build_axis(0, graph, std::nullopt)->ticks.size(), 7u);
  // A Biex scale with an empty table still yields an axis, flagged empty and holding no ticks.
  graph.x_axis = axis_of(core::AxisKind::Biex, {}, 0);
  std::optional<Axis> empty = build_axis(0, graph, std::nullopt);
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty);
  EXPECT_TRUE(empty->elements.empty());
  // A missing scale gives no axis at all.
  graph.y_axis = nullptr;
  EXPECT_FALSE(build_axis(1, graph, std::nullopt).has_value());
}

}  // namespace
}  // namespace plotforge::vector
