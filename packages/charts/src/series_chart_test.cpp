/*
 * Tests series-chart rendering end to end: the prepared model's axis ends and line colours, the
 * order and attributes of the drawn SVG elements, settings that must not change the output, the
 * axis titles, frames for empty charts, and well-formed output for extreme values and sizes. The
 * helpers build a request with a fixed two-entry legend and render it with a 400 by 300 setup
 * whose max is cleared.
 */
#include "charts/series_chart.hpp"

#include <gtest/gtest.h>

#include <charts_testing/svg_check.hpp>

namespace plotforge::charts {
namespace {

using Anns = std::vector<core::Annotation>;
using testing::all;
using testing::parse_svg;

// Legend keys "a" and "b" map to blue and red, so series named a and b take those colours.
core::StoreSeriesRequest chart(std::vector<core::Series> series) {
  core::StoreSeriesRequest c;
  c.name = "growth";
  c.legend["a"] = core::Factor{"a", "#00f"};
  c.legend["b"] = core::Factor{"b", "#f00"};
  c.data.series = std::move(series);
  return c;
}

std::string render(const core::StoreSeriesRequest& c, const ChartSettings& s) {
  auto svg = render_series_chart(prepare_series_chart(c), s);
  EXPECT_TRUE(svg);
  // A failed render records a test failure and yields empty text, so the caller never dereferences
  // an empty result.
  return svg ? *svg : "";
}

ChartSettings settings() {
  ChartSettings s = default_chart_settings();
  s.width = 400;
  s.height = 300;
  s.max.reset();
  return s;
}

TEST(SeriesChartModel, AxisEnds) {
  const auto model = prepare_series_chart(
      chart({core::Series{"a", {{1, 2}, {3, 10}}, {}}, core::Series{"b", {{4, -6}, {0, 0}}, {}}}));
  // From points (1,2), (3,10), (4,-6) and (0,0): lower ends 0 and -6, upper ends 4+1 and 10+1.
  EXPECT_EQ(model.min, (std::pair{0.0, -6.0}));
  EXPECT_EQ(model.max, (std::pair{5.0, 11.0}));
  ASSERT_EQ(model.lines.size(), 2u);
  EXPECT_EQ(model.lines[1].colour, "#f00");
}

TEST(SeriesChart, LinesEachFollowedByTheirMarkers) {
  auto c = chart({core::Series{"a", {{1, 2}, {3, 10}}, Anns{{0, "start"}, {0, "again"}}},
                  core::Series{"b", {{2, 5}, {4, 1}}, Anns{{1, "end"}}}});
  ChartSettings s = settings();
  s.annotation_color = "#abc";
  auto doc = parse_svg(render(c, s));
  // The drawn elements follow the axes group inside the plot group.
  std::vector<pugi::xml_node> drawn;
  for (pugi::xml_node n : doc.child("svg").child("g").children()) {
    if (std::string(n.name()) == "polyline" || std::string(n.name()) == "circle")
      drawn.push_back(n);
  }
  // Two polylines plus three annotation circles: two on series a's point 0 and one on b's point 1.
  ASSERT_EQ(drawn.size(), 5u);
  const char* order[] = {"polyline", "circle", "circle", "polyline", "circle"};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_STREQ(drawn[i].name(), order[i]) << i;
  EXPECT_STREQ(drawn[0].attribute("stroke").value(), "#00f");
  EXPECT_STREQ(drawn[0].attribute("fill").value(), "none");
  EXPECT_STREQ(drawn[0].attribute("stroke-linecap").value(), "round");
  EXPECT_STREQ(drawn[0].attribute("stroke-width").value(), "2");
  EXPECT_FALSE(drawn[0].attribute("clip-path"));
  EXPECT_STREQ(drawn[3].attribute("stroke").value(), "#f00");
  // An annotation on point 0 is a hollow circle at the first point, in the
  // annotation colour, not the line's.
  const std::string points = drawn[0].attribute("points").value();
  // The points attribute holds space-separated "x,y" pairs, and its first pair must equal the
  // first circle's centre.
  const std::string first = points.substr(0, points.find(' '));
  EXPECT_EQ(std::string(drawn[1].attribute("cx").value()) + "," + drawn[1].attribute("cy").value(),
            first);
  EXPECT_STREQ(drawn[1].attribute("r").value(), "4");
  EXPECT_STREQ(drawn[1].attribute("fill").value(), "transparent");
  EXPECT_STREQ(drawn[1].attribute("stroke").value(), "#abc");
  EXPECT_STREQ(drawn[1].attribute("stroke-width").value(), "2");
  // The points are whole pixels or 32-bit fractions written at 64-bit length.
  EXPECT_EQ(points.find('e'), std::string::npos) << points;
}

TEST(SeriesChart, IgnoresMaxScaleAndErrors) {
  const auto c = chart({core::Series{"a", {{1, 2}, {3, 10}}, {}}});
  const std::string plain = render(c, settings());
  ChartSettings s = settings();
  s.max = 3;
  s.scale_type = core::ScaleType::Logarithmic;
  s.show_errors = true;
  // A max of 3, a logarithmic scale and error display must all leave the output identical byte for
  // byte.
  EXPECT_EQ(render(c, s), plain);
}

TEST(SeriesChart, TitlesFollowTheLabelsSwitch) {
  auto c = chart({core::Series{"a", {{1, 2}, {3, 10}}, {}}});
  c.labels = core::ChartLabels{"time", "size"};
  auto shown = parse_svg(render(c, settings()));
  // One tspan per axis title, "time" and "size".
  EXPECT_EQ(all(shown, "tspan").size(), 2u);
  ChartSettings off = settings();
  off.show_labels = false;
  auto hidden = parse_svg(render(c, off));
  EXPECT_TRUE(all(hidden, "tspan").empty());
}

TEST(SeriesChart, WithoutSeriesAFrameIsDrawn) {
  // Covers both a chart with no series and one whose only series has no points.
  for (const auto& c : {chart({}), chart({core::Series{"a", {}, {}}})}) {
    const std::string svg = render(c, settings());
    auto doc = parse_svg(svg);
    EXPECT_FALSE(testing::has_non_finite(svg)) << svg;
    EXPECT_FALSE(all(doc, "rect").empty());
  }
}

TEST(SeriesChart, RendersInARealSvgRenderer) {
  core::Series a{"a", {}, Anns{{3, "peak"}}};
  core::Series b{"b", {}, {}};
  for (int i = 0; i < 50; ++i) {
    a.values.push_back({1.0 * i, 0.5 * i});
    b.values.push_back({1.0 * i, -0.25 * i});
  }
  // Expects rsvg_error to report nothing for two fifty-point lines with an annotation on point 3.
  EXPECT_EQ(testing::rsvg_error(render(chart({a, b}), settings()), "series"), "");
}

}  // namespace
}  // namespace plotforge::charts

namespace plotforge::charts {
namespace {

TEST(SeriesChart, ExtremeCoordinatesStayWellFormed) {
  // Every ordered pair of these values becomes two mirrored, annotated points, each pair drawn at
  // sizes 0, 30 and 400.
  const double extremes[] = {0, -1, 1e-300, 1e300, 1.7e308, -1.7e308, 0.5};
  for (double a : extremes) {
    for (double b : extremes) {
      auto c = chart({core::Series{"a", {{a, b}, {b, a}}, Anns{{0, ""}, {1, ""}}}});
      for (std::uint32_t size : {0u, 30u, 400u}) {
        ChartSettings s = settings();
        s.width = size;
        s.height = size;
        const std::string svg = render(c, s);
        // The parse result is discarded; only the parse itself is exercised.
        parse_svg(svg);
        // ASSERT stops the loops at the first non-finite number and reports the pair and size.
        ASSERT_FALSE(testing::has_non_finite(svg)) << a << " " << b << " " << size;
      }
    }
  }
}

}  // namespace
}  // namespace plotforge::charts
