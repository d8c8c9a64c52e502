/*
 * Tests prepare_bar_chart, which turns a chart request into a model of bar groups and a max, and
 * render_bar_chart, which draws that model as SVG inside the shared chart frame. The helpers build
 * a request, settings with a chosen canvas and no max, and a render step that expects both stages
 * to succeed. bars then picks the drawn rects out of the groups clipped to rect_clip. The checks
 * run from the model's values, errors and max, through pixel positions, the max cap, error bars
 * and labels, to degenerate and randomized inputs that must stay parseable and finite.
 */
#include "charts/bar_chart.hpp"

#include <gtest/gtest.h>

#include <charts_testing/svg_check.hpp>

namespace plotforge::charts {
namespace {

using Rows = std::vector<std::vector<double>>;
using testing::all;
using testing::parse_svg;

// Values and errors are indexed [row][column], and each row name becomes a legend entry coloured
// "#" plus the name, so a test can tell a bar's row from its fill.
core::StoreChartRequest chart(std::vector<std::string> columns, std::vector<std::string> rows,
                              Rows values, std::optional<Rows> errors = {}) {
  core::StoreChartRequest c;
  c.name = "cells";
  for (const auto& r : rows) c.legend[r] = core::Factor{r, "#" + r};
  c.data = {std::move(columns), std::move(rows), std::move(values), std::move(errors)};
  return c;
}

ChartSettings settings(std::uint32_t width, std::uint32_t height) {
  ChartSettings s = default_chart_settings();
  s.width = width;
  s.height = height;
  // The max is cleared so the axis follows the data unless a test sets one.
  s.max.reset();
  return s;
}

std::string render(const core::StoreChartRequest& c, const ChartSettings& s) {
  auto model = prepare_bar_chart(c);
  EXPECT_TRUE(model);
  // On failure it returns an empty string after recording the failed expectation, so the test goes
  // on and fails at parsing instead of dereferencing an empty result.
  if (!model) return "";
  auto svg = render_bar_chart(*model, s);
  EXPECT_TRUE(svg);
  return svg ? *svg : "";
}

// The bars in drawing order: the rects inside the clipped bar groups.
std::vector<pugi::xml_node> bars(const pugi::xml_document& doc) {
  std::vector<pugi::xml_node> out;
  // Only groups clipped to rect_clip count, and each one contributes its first rect, so frame
  // rects such as the background and grid are left out.
  for (auto g : all(doc, "g")) {
    if (std::string(g.attribute("clip-path").value()) == "url(#rect_clip)")
      out.push_back(g.child("rect"));
  }
  return out;
}

TEST(BarChartModel, ValuesErrorsAndMax) {
  auto model = prepare_bar_chart(
      chart({"x", "y"}, {"a", "b"}, Rows{{-5, 2}, {3, 1}}, Rows{{1, -4, 9}, {0.5, 0.25}}));
  ASSERT_TRUE(model);
  ASSERT_EQ(model->groups.size(), 2u);
  EXPECT_EQ(model->groups[0].name, "x");
  EXPECT_EQ(model->groups[0].bars[0].value, 0.0);  // negative drawn as 0
  EXPECT_EQ(model->groups[0].bars[0].error, 1.0);
  EXPECT_EQ(model->groups[1].bars[0].error, -4.0);  // kept; counts as 0 in max
  EXPECT_EQ(model->groups[0].bars[1].colour, "#b");
  EXPECT_EQ(model->max, 3.5);  // 3 + 0.5; the raw -5 + 1 counts too

  // A lone negative value gives a negative max: the model does not raise the max to zero even
  // though the bar is drawn at 0.
  auto negative = prepare_bar_chart(chart({"x"}, {"a"}, Rows{{-5}}));
  EXPECT_EQ(negative->max, -5.0);
  auto empty = prepare_bar_chart(chart({}, {}, Rows{}));
  EXPECT_EQ(empty->max, 0.0);
}

TEST(BarChartModel, ErrorsMustCoverTheValues) {
  const ChartsError mismatch{ChartsErrorKind::AddMatrix,
                             "Values and Errors matrices must match in dimensions"};
  struct Case {
    const char* name;
    Rows errors;
    bool ok;
  };
  // An error matrix passes only with the values' row count and, in each row, at least as many
  // entries as that values row; extra entries are accepted.
  const Case cases[] = {
      {"same shape", Rows{{1, 1}}, true},
      {"longer error row", Rows{{1, 1, 1}}, true},
      {"empty error row", Rows{{}}, false},
      {"shorter error row", Rows{{1}}, false},
      {"other row count", Rows{{1, 1}, {1, 1}}, false},
  };
  for (const auto& c : cases) {
    auto model = prepare_bar_chart(chart({"x", "y"}, {"a"}, Rows{{1, 2}}, c.errors));
    EXPECT_EQ(static_cast<bool>(model), c.ok) << c.name;
    if (!model) {
      EXPECT_EQ(model.error(), mismatch) << c.name;
    }
  }
}

TEST(BarChart, HundredPixelPlotWithThreeColumns) {
  // Width 162 leaves a plot 100 pixels wide (no y title band).
  auto doc = parse_svg(
      render(chart({"p", "q", "r"}, {"a", "b"}, Rows{{1, 2, 3}, {4, 5, 6}}), settings(162, 300)));
  // With the y band suppressed and a y axis, the plot width is 162 - 40 - 20 - 0 - 2 = 100.
  const auto rects = bars(doc);
  ASSERT_EQ(rects.size(), 6u);
  // Starts step 33 per column, and within a column the second bar sits 12.5 + 1.25 after the
  // first; rx is 1.25 and the inset trims the same 1.25 px off each bar's bottom.
  const char* xs[] = {"4", "17.75", "37", "50.75", "70", "83.75"};
  for (std::size_t i = 0; i < 6; ++i) {
    EXPECT_STREQ(rects[i].attribute("x").value(), xs[i]) << i;
    EXPECT_STREQ(rects[i].attribute("width").value(), "12.5");
    EXPECT_STREQ(rects[i].attribute("rx").value(), "1.25");
    EXPECT_STREQ(rects[i].attribute("style").value(), "clip-path: inset(0px 0px 1.25px 0px)");
    EXPECT_STREQ(rects[i].attribute("fill-opacity").value(), "1");
  }
  EXPECT_STREQ(rects[1].attribute("fill").value(), "#b");
  std::vector<std::string> name_x;
  for (auto text : all(doc, "text")) {
    // The 15px texts are the column names and the y title, and each one's position is on its
    // parent group's transform.
    if (std::string(text.attribute("font-size").value()) == "15px") {
      name_x.push_back(text.parent().attribute("transform").value());
    }
  }
  // The three column names, then the (empty) y title.
  const std::vector<std::string> want = {"translate(16,0)", "translate(49,0)", "translate(82,0)"};
  ASSERT_EQ(name_x.size(), 4u);
  // The last 15px text is the y title, so it is dropped before comparing the column positions.
  name_x.pop_back();
  EXPECT_EQ(name_x, want);
}

TEST(BarChart, MaxCapsTheAxis) {
  const auto c = chart({"x"}, {"a", "b"}, Rows{{60, 20}}, Rows{{5, 5}});
  ChartSettings s = settings(400, 300);
  s.show_errors = true;
  s.max = 50;
  auto doc = parse_svg(render(c, s));
  const auto rects = bars(doc);
  ASSERT_EQ(rects.size(), 2u);
  // 60 exceeds 50: no corner radius, no error bar, up to the top of the plot.
  EXPECT_STREQ(rects[0].attribute("rx").value(), "0");
  EXPECT_FALSE(rects[0].next_sibling("path"));
  // A y of about 0 means the capped bar reaches the top edge of the plot.
  EXPECT_LT(rects[0].attribute("y").as_float(), 0.01f);
  EXPECT_STRNE(rects[1].attribute("rx").value(), "0");
  EXPECT_TRUE(rects[1].next_sibling("path"));

  // A max of 0 or below counts as absent.
  ChartSettings absent = settings(400, 300);
  absent.show_errors = true;
  for (double m : {0.0, -3.0}) {
    // This reuses s, which has the same settings apart from its max, and overwrites that max of 50
    // with 0 or -3 to show that both render exactly as no max.
    s.max = m;
    EXPECT_EQ(render(c, s), render(c, absent)) << m;
  }
}

TEST(BarChart, ErrorBars) {
  ChartSettings s = settings(400, 300);
  s.show_errors = true;
  struct Case {
    double error;
    core::ScaleType scale;
    bool drawn;
  };
  const Case cases[] = {
      {2, core::ScaleType::Linear, true},
      {0, core::ScaleType::Linear, true},  // whiskers of zero length
      {-1, core::ScaleType::Linear, false},
      {2, core::ScaleType::Logarithmic, true},
  };
  for (const auto& c : cases) {
    s.scale_type = c.scale;
    auto doc = parse_svg(render(chart({"x"}, {"a"}, Rows{{10}}, Rows{{c.error}}), s));
    const auto paths = all(doc, "path");
    // A negative error draws no path at all, while an error of 0 still draws one.
    ASSERT_EQ(paths.size(), c.drawn ? 1u : 0u) << c.error;
    if (!c.drawn) continue;
    const std::string d = paths[0].attribute("d").value();
    // The path starts with an absolute move and then draws its whiskers with relative line
    // commands.
    EXPECT_EQ(d.rfind("M", 0), 0u) << d;
    EXPECT_NE(d.find(" l"), std::string::npos) << d;
    EXPECT_STREQ(paths[0].attribute("clip-path").value(), "url(#rect_clip)");
    EXPECT_STREQ(paths[0].attribute("stroke").value(), "black");
    if (c.error == 0) {
      EXPECT_NE(d.find("l0,-0"), std::string::npos) << d;
    }
  }
  // With show_errors off, no path is drawn even when the error matrix is set.
  s.show_errors = false;
  EXPECT_TRUE(
      all(parse_svg(render(chart({"x"}, {"a"}, Rows{{10}}, Rows{{2}}), s)), "path").empty());
}

TEST(BarChart, SmallValuesShowOnlyTheHiddenCorner) {
  ChartSettings s = settings(400, 300);
  struct Case {
    core::ScaleType scale;
    double value;
  };
  // Each case is a small first bar next to a bar of 100: a negative value on a linear axis, and 1
  // and 0.5 on a log axis.
  for (const Case& c : {Case{core::ScaleType::Linear, -4}, Case{core::ScaleType::Logarithmic, 1},
                        Case{core::ScaleType::Logarithmic, 0.5}}) {
    s.scale_type = c.scale;
    auto doc = parse_svg(render(chart({"x", "y"}, {"a"}, Rows{{c.value, 100}}), s));
    const auto rects = bars(doc);
    ASSERT_EQ(rects.size(), 2u);
    // The bar's height equals its rx, the strip the inset clips away, so nothing of the bar shows.
    EXPECT_STREQ(rects[0].attribute("height").value(), rects[0].attribute("rx").value()) << c.value;
  }
}

TEST(BarChart, LabelsAndEmptyCharts) {
  // Columns without rows: no bars, the column names still written.
  auto doc = parse_svg(render(chart({"x", "y"}, {}, Rows{}), settings(400, 300)));
  EXPECT_TRUE(bars(doc).empty());
  EXPECT_EQ(all(doc, "tspan").size(), 3u);  // two names and the y title

  ChartSettings off = settings(400, 300);
  off.show_labels = false;
  auto bare = parse_svg(render(chart({"x"}, {"a"}, Rows{{1}}), off));
  EXPECT_TRUE(all(bare, "tspan").empty());

  // No columns, or every entry 0 without a max: a frame without bars and
  // without NaN, where the slot width used to divide by zero.
  for (const auto& c : {chart({}, {}, Rows{}), chart({"x"}, {"a"}, Rows{{0}}),
                        chart({"x"}, {"a"}, Rows{{1e308}}, Rows{{1e308}})}) {
    for (auto scale : {core::ScaleType::Linear, core::ScaleType::Logarithmic}) {
      ChartSettings s = settings(400, 300);
      s.scale_type = scale;
      s.show_errors = true;
      const std::string svg = render(c, s);
      parse_svg(svg);
      EXPECT_FALSE(testing::has_non_finite(svg)) << svg;
    }
  }
}

TEST(BarChart, RendersInARealSvgRenderer) {
  ChartSettings s = settings(600, 400);
  s.show_errors = true;
  const std::string svg = render(chart({"CD3", "CD4", "CD8"}, {"a", "b"},
                                       Rows{{10, 20, 30}, {5, 60, 15}}, Rows{{1, 2, 3}, {4, 5, 6}}),
                                 s);
  // An empty message from rsvg_error means that renderer accepted the SVG.
  EXPECT_EQ(testing::rsvg_error(svg, "bar"), "");
}

}  // namespace
}  // namespace plotforge::charts

namespace plotforge::charts {
namespace {

// Odd canvases, extreme values and every switch: never a crash, never a
// non-finite number, always well-formed.
TEST(BarChart, OddInputsStayWellFormed) {
  // A fixed seed makes every round reproducible.
  std::uint64_t seed = 99;
  auto next = [&seed](std::uint64_t n) {
    seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
    // Each call takes one 64-bit linear congruential step and keeps the upper bits, reduced to 0
    // to n - 1.
    return (seed >> 33) % n;
  };
  const double extremes[] = {0, -1, 1e-300, 1e300, 1.7e308, -1.7e308, 0.5, 42};
  for (int round = 0; round < 60; ++round) {
    // From 0 to 3 columns and rows, so empty matrices come up too.
    const std::size_t columns = next(4), rows = next(4);
    std::vector<std::string> cols, names;
    for (std::size_t c = 0; c < columns; ++c) cols.push_back("c" + std::to_string(c));
    for (std::size_t r = 0; r < rows; ++r) names.push_back("r" + std::to_string(r));
    Rows values(rows, std::vector<double>(columns)), errors = values;
    for (auto* m : {&values, &errors}) {
      for (auto& row : *m) {
        for (double& v : row) v = extremes[next(8)];
      }
    }
    // The canvases range from 0 to 699 by 0 to 499, zero sizes included, which drives the plot
    // sizes negative.
    ChartSettings s =
        settings(static_cast<std::uint32_t>(next(700)), static_cast<std::uint32_t>(next(500)));
    s.show_errors = next(2);
    s.show_labels = next(2);
    s.scale_type = next(2) ? core::ScaleType::Linear : core::ScaleType::Logarithmic;
    // A max is set only half the time, and is sometimes 0 or negative, which counts as absent.
    if (next(2)) s.max = extremes[next(8)];
    const std::string svg = render(chart(cols, names, values, errors), s);
    parse_svg(svg);
    ASSERT_FALSE(testing::has_non_finite(svg)) << svg;
  }
}

}  // namespace
}  // namespace plotforge::charts
