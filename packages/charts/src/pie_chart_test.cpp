/*
 * Renders pie charts from small matrices and checks the SVG structure, exact slice paths,
 * degenerate inputs, ignored settings and that an external SVG renderer accepts the output.
 */
#include "charts/pie_chart.hpp"

#include <gtest/gtest.h>

#include <charts_testing/svg_check.hpp>

namespace plotforge::charts {
namespace {

using Rows = std::vector<std::vector<double>>;
using testing::all;
using testing::parse_svg;

core::StoreChartRequest chart(std::vector<std::string> columns, std::vector<std::string> rows,
                              Rows values) {
  core::StoreChartRequest c;
  c.name = "cells";
  // Each row's legend colour is "#" plus its name, so a slice's fill shows which row it came from.
  for (const auto& r : rows) c.legend[r] = core::Factor{r, "#" + r};
  c.data = {std::move(columns), std::move(rows), std::move(values), std::nullopt};
  return c;
}

std::string render(const core::StoreChartRequest& c, const ChartSettings& s) {
  auto svg = render_pie_chart(prepare_pie_chart(c), s);
  // A render error fails the test, and the empty string lets the remaining checks run and fail
  // visibly.
  EXPECT_TRUE(svg);
  return svg ? *svg : "";
}

ChartSettings width(std::uint32_t w, bool labels) {
  ChartSettings s = default_chart_settings();
  s.width = w;
  s.show_labels = labels;
  return s;
}

TEST(PieChart, RowOfPiesWithNamesAbove) {
  const auto c = chart({"p", "q", "r"}, {"a", "b"}, Rows{{1, 2, 3}, {3, 2, 1}});
  struct Case {
    bool labels;
    const char* root_height;
    const char* pie_height;
    std::size_t names;
  };
  // Labels at width 100 add a 20 band: root 100 + 20 = 120 and pies 100 + 2 * 20 = 140, with one
  // label per pie; without labels both heights are 100 and no labels appear.
  for (const Case& k : {Case{true, "120", "140", 3}, Case{false, "100", "100", 0}}) {
    auto doc = parse_svg(render(c, width(100, k.labels)));
    pugi::xml_node root = doc.child("svg");
    // Three pies at width 100: (100 + 20) * 3 - 20 = 340, whether or not labels are on.
    EXPECT_STREQ(root.attribute("width").value(), "340");
    EXPECT_STREQ(root.attribute("height").value(), k.root_height);
    EXPECT_STREQ(root.attribute("title").value(), "cells");
    // Pie i sits at 120 * i.
    const char* xs[] = {"0", "120", "240"};
    const char* names[] = {"p", "q", "r"};
    std::size_t i = 0;
    for (pugi::xml_node pie : root.child("g").children("svg")) {
      EXPECT_STREQ(pie.attribute("x").value(), xs[i]);
      EXPECT_STREQ(pie.attribute("y").value(), "0");
      EXPECT_STREQ(pie.attribute("width").value(), "100");
      EXPECT_STREQ(pie.attribute("height").value(), k.pie_height);
      EXPECT_STREQ(pie.attribute("viewBox").value(), "-1 -1 2 2");
      EXPECT_STREQ(pie.attribute("clip-path").value(), "url(#circle_clip)");
      EXPECT_STREQ(pie.attribute("data-label").value(), names[i]);
      // Each row keeps its colour and name in every pie.
      EXPECT_STREQ(pie.first_child().attribute("fill").value(), "#a");
      EXPECT_STREQ(pie.first_child().attribute("data-label").value(), "a");
      EXPECT_STREQ(pie.last_child().attribute("fill").value(), "#b");
      ++i;
    }
    EXPECT_EQ(i, 3u);
    EXPECT_STREQ(root.child("clipPath").attribute("id").value(), "circle_clip");
    EXPECT_STREQ(root.child("clipPath").child("circle").attribute("r").value(), "1");
    std::vector<std::string> placed;
    // Labels are the g elements that follow the clipPath, each positioned by its transform.
    for (pugi::xml_node g = root.child("clipPath").next_sibling("g"); g; g = g.next_sibling("g")) {
      placed.push_back(g.attribute("transform").value());
      EXPECT_STREQ(g.child("text").attribute("font-size").value(), "10px");
    }
    // Each label's x is the pie's left edge plus half of 100.
    const std::vector<std::string> want = {"translate(50,0)", "translate(170,0)",
                                           "translate(290,0)"};
    EXPECT_EQ(placed.size(), k.names);
    if (k.labels) {
      EXPECT_EQ(placed, want);
    }
  }
}

TEST(PieChart, SlicePaths) {
  auto doc =
      parse_svg(render(chart({"p"}, {"a", "b", "z"}, Rows{{1}, {3}, {0}}), width(100, false)));
  const auto paths = all(doc, "path");
  ASSERT_EQ(paths.size(), 3u);
  // Slice a is 1 of a total of 4, a quarter turn from (1,0) to (cos pi/2, sin pi/2), whose x
  // rounds to 6.123e-17 instead of 0.
  EXPECT_STREQ(paths[0].attribute("d").value(), "M1,0 A1,1,0,1,1,0.00000000000000006123234,1 L0,0");
  // Slice b begins at the point where slice a ended.
  EXPECT_EQ(std::string(paths[1].attribute("d").value())
                .rfind("M0.00000000000000006123234,1 A1,1,0,1,1,1,", 0),
            0u);
  // A zero slice starts and ends where the previous one ended.
  EXPECT_STREQ(paths[2].attribute("d").value(),
               "M1,-0.00000000000000024492937 A1,1,0,1,1,1,-0.00000000000000024492937 L0,0");
}

TEST(PieChart, DegenerateChartsStayDrawable) {
  struct Case {
    const char* name;
    core::StoreChartRequest chart;
    const char* root_width;
    std::size_t paths;
  };
  const Case cases[] = {
      // Without columns the width used to wrap to 2^32 - 20.
      {"no columns", chart({}, {}, Rows{}), "0", 0},
      // A pie whose values sum to 0 divided by zero: it is drawn empty.
      {"zero sum", chart({"p", "q"}, {"a", "b"}, Rows{{0, 1}, {0, -1}}), "220", 0},
      {"all zero", chart({"p"}, {"a"}, Rows{{0}}), "100", 0},
      {"one pie left", chart({"p", "q"}, {"a"}, Rows{{0, 2}}), "220", 1},
  };
  for (const auto& c : cases) {
    const std::string svg = render(c.chart, width(100, true));
    auto doc = parse_svg(svg);
    EXPECT_STREQ(doc.child("svg").attribute("width").value(), c.root_width) << c.name;
    EXPECT_EQ(all(doc, "path").size(), c.paths) << c.name;
    // The SVG text must contain no NaN or infinite numbers.
    EXPECT_FALSE(testing::has_non_finite(svg)) << c.name;
  }
}

// Height, max, scale type, error display and annotation colour are not read by the pie renderer,
// so changing them must leave the output byte for byte the same.
TEST(PieChart, IgnoresTheSettingsItDoesNotUse) {
  const auto c = chart({"p"}, {"a", "b"}, Rows{{1}, {2}});
  ChartSettings s = width(100, true);
  const std::string plain = render(c, s);
  s.height = 999;
  s.max = 3;
  s.scale_type = core::ScaleType::Logarithmic;
  s.show_errors = true;
  s.annotation_color = "red";
  EXPECT_EQ(render(c, s), plain);
}

TEST(PieChart, RendersInARealSvgRenderer) {
  std::vector<std::string> rows;
  Rows values;
  // Twelve rows across two columns, with values 1 + i and 12 - i, so every slice is non-zero.
  for (int i = 0; i < 12; ++i) {
    rows.push_back("r" + std::to_string(i));
    values.push_back({1.0 + i, 12.0 - i});
  }
  // An empty result means the renderer accepted the SVG without error.
  EXPECT_EQ(
      testing::rsvg_error(render(chart({"CD3", "CD4"}, rows, values), width(200, true)), "pie"),
      "");
}

}  // namespace
}  // namespace plotforge::charts
