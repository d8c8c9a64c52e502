/*
 * Checks the frame that chart_axes lays out and render_chart_area draws: the group transforms, the
 * baseline and grid, draw order, escaping of the title and label texts, and a zero canvas. It also
 * checks that chart_position clamps out-of-range values and agrees with a reference built only on
 * vector::in_table_range.
 */
#include "charts/chart_area.hpp"

#include <cmath>

#include <gtest/gtest.h>
#include <vector/ticks.hpp>

#include <charts_testing/svg_check.hpp>

namespace plotforge::charts {
namespace {

using testing::all;
using testing::parse_svg;

ChartAreaDescription description(std::uint32_t w, std::uint32_t h) {
  ChartAreaDescription d;
  d.width = w;
  d.height = h;
  d.title = "frame";
  return d;
}

core::Transform linear(double min, double max) {
  return core::Transform{transforms::Linear{min, max}};
}

std::string render(ChartArea area) {
  auto svg = render_chart_area(std::move(area));
  EXPECT_TRUE(svg);
  return svg ? *svg : "";
}

TEST(ChartArea, LayoutOfTheFrameGroups) {
  struct Case {
    const char* name;
    ChartAreaDescription d;
    const char* plot_transform;
    const char* x_title_transform;  // null: no title groups
  };
  // At 100x100 with both axes, the plot is 3 wide, so it starts at 100 - 3 - 20 = 77, and the x
  // title sits at 100 - 35 = 65.
  ChartAreaDescription both = description(100, 100);
  both.x_transform = linear(0, 1);
  both.y_transform = linear(0, 1);
  // The bar layout gives a plot 338 wide, so it starts at 400 - 338 - 20 = 42, with the x title at
  // 300 - 35 = 265.
  ChartAreaDescription bar = description(400, 300);
  bar.y_transform = linear(0, 10);
  bar.title_space = std::pair{false, true};
  ChartAreaDescription hidden = bar;
  // The plot still starts at 42, because the y band is already suppressed; only the title groups
  // go away.
  hidden.settings.show_labels = false;
  const Case cases[] = {
      {"defaults with both axes", both, "translate(77,8)", "translate(77,65)"},
      {"bar layout", bar, "translate(42,8)", "translate(42,265)"},
      {"labels off", hidden, "translate(42,8)", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string svg = render(chart_axes(c.d));
    auto doc = parse_svg(svg);
    pugi::xml_node root = doc.child("svg");
    EXPECT_STREQ(root.attribute("title").value(), "frame");
    EXPECT_STREQ(root.attribute("xmlns").value(), "http://www.w3.org/2000/svg");
    EXPECT_FALSE(root.attribute("viewBox"));
    std::vector<pugi::xml_node> groups;
    for (auto g : root.children("g")) groups.push_back(g);
    ASSERT_GE(groups.size(), 1u);
    EXPECT_STREQ(groups[0].attribute("transform").value(), c.plot_transform);
    EXPECT_STREQ(root.child("clipPath").attribute("id").value(), "rect_clip");
    if (c.x_title_transform) {
      ASSERT_EQ(groups.size(), 3u);
      EXPECT_STREQ(groups[1].attribute("transform").value(), c.x_title_transform);
      EXPECT_STREQ(groups[2].attribute("transform").value(), "translate(30,8) rotate(90)");
    } else {
      EXPECT_EQ(groups.size(), 1u);
      EXPECT_TRUE(all(root, "text").empty() || all(root, "tspan").empty());
    }
  }
}

TEST(ChartArea, BaselineAndGridFollowTheMajorTicks) {
  // A y axis with majors: baseline 2 high and one grid line per major.
  ChartAreaDescription d = description(400, 300);
  d.y_transform = linear(0, 10);
  d.title_space = std::pair{false, true};
  ChartArea area = chart_axes(d);
  const std::size_t majors = area.y_axis->ticks.size();
  ASSERT_GT(majors, 0u);
  auto doc = parse_svg(render(std::move(area)));
  pugi::xml_node plot = doc.child("svg").child("g");
  pugi::xml_node grid = plot.child("rect").next_sibling("g");
  EXPECT_EQ(std::distance(grid.children("rect").begin(), grid.children("rect").end()),
            static_cast<std::ptrdiff_t>(majors));
  pugi::xml_node axes = grid.next_sibling("g");
  EXPECT_STREQ(axes.child("rect").attribute("height").value(), "2");
  // The baseline's y is the plot height, 247 for this canvas.
  EXPECT_STREQ(axes.child("rect").attribute("y").value(), "247");

  // A canvas too small for any table: no majors, a baseline 1 high, no grid.
  ChartAreaDescription tiny = description(20, 20);
  tiny.y_transform = linear(0, 10);
  tiny.title_space = std::pair{false, true};
  auto tiny_doc = parse_svg(render(chart_axes(tiny)));
  pugi::xml_node tiny_grid = tiny_doc.child("svg").child("g").child("rect").next_sibling("g");
  EXPECT_FALSE(tiny_grid.child("rect"));
  EXPECT_STREQ(tiny_grid.next_sibling("g").child("rect").attribute("height").value(), "1");
}

TEST(ChartArea, AxesFirstDrawsThePlotElementsOverTheAxes) {
  for (bool first : {true, false}) {
    ChartAreaDescription d = description(300, 200);
    d.x_transform = linear(0, 1);
    d.y_transform = linear(0, 1);
    d.axes_first = first;
    ChartArea area = chart_axes(d);
    area.plot_elements.push_back(vector::Element("circle"));
    auto doc = parse_svg(render(std::move(area)));
    pugi::xml_node last = doc.child("svg").child("g").last_child();
    // With axes_first the circle is the plot group's last child; otherwise the axes group is.
    EXPECT_STREQ(last.name(), first ? "circle" : "g") << first;
  }
}

TEST(ChartPosition, ValuesOutsideTheTableTakeTheNearerEnd) {
  ChartAreaDescription d = description(400, 300);
  d.y_transform = linear(10, 20);
  d.title_space = std::pair{false, true};
  const ChartArea area = chart_axes(d);
  // For a y axis from 10 to 20, -5 takes the bottom end and 1e300 the top, and higher values get
  // smaller y because the axis is vertical.
  const auto bottom = chart_position(area, 0, 10);
  EXPECT_EQ(chart_position(area, 0, -5), bottom);
  EXPECT_EQ(chart_position(area, 0, 1e300), chart_position(area, 0, 20));
  EXPECT_LT(chart_position(area, 0, 20).second, bottom.second);
  // Without an x axis x is -1.
  EXPECT_EQ(bottom.first, -1.0);
  // Index 0 on a vertical axis maps to the full length, plot_height + 2, less the one-pixel shift.
  EXPECT_EQ(bottom.second, static_cast<double>((area.plot_height + 2.0f) - 1.0f));
}

TEST(ChartArea, TitlesAreTheLabelTextsAndMarkupIsEscaped) {
  ChartAreaDescription d = description(400, 300);
  d.x_transform = linear(0, 1);
  d.y_transform = linear(0, 1);
  d.title = "a <b> & \"c\"";
  d.labels = core::ChartLabels{"time & <t>", "size"};
  const std::string svg = render(chart_axes(d));
  auto doc = parse_svg(svg);
  // The parser returns the title unescaped, so the writer must have escaped the markup for it to
  // come back intact.
  EXPECT_STREQ(doc.child("svg").attribute("title").value(), "a <b> & \"c\"");
  std::vector<std::string> shown;
  for (auto tspan : all(doc, "tspan")) shown.push_back(tspan.text().get());
  // Exactly two tspans are expected: the x label and then the y label.
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_NE(shown[0].find("time & <t>"), std::string::npos);
  EXPECT_NE(shown[1].find("size"), std::string::npos);
}

TEST(ChartArea, NegativePlotSizesStayFinite) {
  // A zero canvas drives both plot sides negative.
  ChartAreaDescription d = description(0, 0);
  d.x_transform = linear(0, 1);
  d.y_transform = linear(0, 1);
  const std::string svg = render(chart_axes(d));
  parse_svg(svg);
  EXPECT_FALSE(testing::has_non_finite(svg));
}

}  // namespace
}  // namespace plotforge::charts

namespace plotforge::charts {
namespace {

// The position rule as the axes state it, through vector::in_table_range.
float reference_position(const vector::Axis& axis, double value, float length) {
  // Uses only vector::in_table_range, and its fallback to the nearer end, with no index search, so
  // it is an independent check on place_position.
  if (axis.values.empty()) return 0.0f;
  if (auto p = vector::in_table_range(axis.values, value, length, axis.vertical)) return *p;
  const double end = axis.values.back() < value ? axis.values.back() : axis.values.front();
  return vector::in_table_range(axis.values, end, length, axis.vertical).value_or(0.0f);
}

TEST(ChartPosition, FastSearchAgreesWithTheTableRule) {
  // The mix covers a wide linear span, log, biex and a unit linear axis, and every one must give
  // ascending tables.
  const core::Transform transforms[] = {linear(-3, 1e6), core::Transform{transforms::Log{1, 5}},
                                        core::Transform{transforms::Biex{262144, 0, 4.5, -10}},
                                        linear(0, 1)};
  std::uint64_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // The top 53 bits over 2^53 give a fraction in [0, 1).
    return static_cast<double>(seed >> 11) / 9007199254740992.0;
  };
  for (const auto& t : transforms) {
    ChartAreaDescription d = description(700, 500);
    d.x_transform = t;
    d.y_transform = t;
    const ChartArea area = chart_axes(d);
    ASSERT_TRUE(area.x_ascending);
    ASSERT_TRUE(area.y_ascending);
    const auto& table = area.y_axis->values;
    // NaN, values far beyond both ends and the two ends themselves, then every entry, every
    // midpoint and a random point in each gap.
    std::vector<double> probes = {std::nan(""), -1e300, 1e300, table.front(), table.back()};
    for (std::size_t i = 0; i + 1 < table.size(); ++i) {
      probes.push_back(table[i]);
      probes.push_back((table[i] + table[i + 1]) / 2);  // ties go up
      probes.push_back(table[i] + (table[i + 1] - table[i]) * next());
    }
    for (double v : probes) {
      const auto [x, y] = chart_position(area, v, v);
      // Both coordinates must equal the reference exactly, after the same one-pixel shift.
      ASSERT_EQ(x, static_cast<double>(reference_position(*area.x_axis, v, area.plot_width + 2.0f) -
                                       1.0f))
          << v;
      ASSERT_EQ(y, static_cast<double>(
                       reference_position(*area.y_axis, v, area.plot_height + 2.0f) - 1.0f))
          << v;
    }
  }
}

}  // namespace
}  // namespace plotforge::charts
