#include "requests/chart_settings.hpp"

#include <gtest/gtest.h>

namespace plotforge::server {
namespace {

TEST(ChartSettings, QueryFieldsOverTheDefaultsAndSidesCut) {
  core::GetChartRequest chart;
  chart.width = 99999;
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

}  // namespace
}  // namespace plotforge::server
