#include "requests/chart_settings.hpp"

#include <gtest/gtest.h>

#include <charts/bar_chart.hpp>
#include <vector/measure_text.hpp>

namespace plotforge::server {
namespace {

TEST(ChartSettings, QueryFieldsOverTheDefaultsAndSidesCut) {
  core::GetChartRequest chart;
  chart.chart_type = core::ChartType::Bar;
  chart.width = 5'000'000;
  chart.show_errors = true;
  chart.ellipsis_style = core::EllipsisStyle::Post;
  charts::ChartSettings s = chart_settings(chart);
  EXPECT_EQ(s.width, charts::kMaxChartSide);
  EXPECT_EQ(s.height, 100u);
  EXPECT_TRUE(s.show_errors);
  EXPECT_TRUE(s.show_labels);
  EXPECT_EQ(s.ellipsis_style, core::EllipsisStyle::Post);
  EXPECT_FALSE(s.max.has_value());  // no max in the query: none, not the default 100
  chart.max = 7;
  EXPECT_EQ(chart_settings(chart).max, 7.0);

  core::GetSeriesChartRequest series;
  series.annotation_color = "red";
  series.label_color = "";
  s = series_chart_settings(series);
  EXPECT_EQ(s.annotation_color, "red");
  EXPECT_EQ(s.label_color, "");
  EXPECT_FALSE(s.max.has_value());

  core::GetSpectralGraphRequest spectral;
  spectral.height = 1u << 31;
  s = spectral_graph_settings(spectral);
  EXPECT_EQ(s.width, 100u);
  EXPECT_EQ(s.height, charts::kMaxChartSide);
}

// Sides are cut only where a chart allocates per pixel, and only far above
// what a screen shows: the largest side a query can give each kind of chart.
TEST(ChartSettings, SidesAreTakenAsAskedUpToTheLargestChartSide) {
  constexpr std::uint32_t kAll = 4'294'967'295u;
  struct Case {
    core::ChartType type;
    std::uint32_t asked, width;
  } cases[] = {
      {core::ChartType::Bar, 16'385, 16'385},
      {core::ChartType::Bar, charts::kMaxChartSide, charts::kMaxChartSide},
      {core::ChartType::Bar, kAll, charts::kMaxChartSide},
      {core::ChartType::Pie, kAll, kAll},  // a pie chart allocates nothing per pixel
  };
  for (const Case& c : cases) {
    core::GetChartRequest chart;
    chart.chart_type = c.type;
    chart.width = chart.height = c.asked;
    const charts::ChartSettings s = chart_settings(chart);
    EXPECT_EQ(s.width, c.width) << c.asked;
    EXPECT_EQ(s.height, c.width) << c.asked;
  }
  core::GetSeriesChartRequest series;
  series.width = 20'000;
  EXPECT_EQ(series_chart_settings(series).width, 20'000u);
}

// A bar chart 40,000 pixels wide writes a column name that fits it whole,
// however much wider than 16,384 pixels the name is.
TEST(ChartSettings, ALabelThatFitsAChartWiderThan16384IsWrittenUnchanged) {
  const std::string name(2000, 'm');
  auto measured = vector::measure_text("Arial", name, 15, 15);  // column names: size 30
  ASSERT_TRUE(measured.has_value());
  ASSERT_GT(measured->width, 16'384.0f);
  ASSERT_LT(measured->width, 39'000.0f);

  core::StoreChartRequest stored;
  stored.name = "wide";
  stored.legend["a"] = core::Factor{"a", "#123"};
  stored.data.columns = {name};
  stored.data.rows = {"a"};
  stored.data.values = {{1.0}};
  core::GetChartRequest query;
  query.chart_type = core::ChartType::Bar;
  query.width = 40'000;
  query.height = 300;
  auto model = charts::prepare_bar_chart(stored);
  ASSERT_TRUE(model.has_value());
  auto svg = charts::render_bar_chart(*model, chart_settings(query));
  ASSERT_TRUE(svg.has_value());
  EXPECT_NE(svg->find("width=\"40000\""), std::string::npos);
  // The writer puts a text node on a line of its own.
  EXPECT_NE(svg->find(">\n" + name + "\n</tspan>"), std::string::npos);
}

}  // namespace
}  // namespace plotforge::server
