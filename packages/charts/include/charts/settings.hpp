// Display settings of a chart request, resolved from its query: the get
// handlers build them, every chart renderer reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <core/query.hpp>

namespace plotforge::charts {

// The largest canvas side a query may ask for; larger widths and heights are
// cut to it, so a query can never make a renderer allocate gigabytes.
inline constexpr std::uint32_t kMaxChartSide = 16384;

struct ChartSettings {
  std::optional<double> max = 100.0;
  std::string label_color = "#000";
  std::string font_family = "Arial";
  std::string annotation_color = "#000";
  std::uint32_t width = 100;
  std::uint32_t height = 100;
  bool show_labels = true;
  bool show_errors = false;
  core::EllipsisStyle ellipsis_style = core::EllipsisStyle::Pre;
  core::ScaleType scale_type = core::ScaleType::Linear;
};

[[nodiscard]] ChartSettings default_chart_settings();

// GET charts: every field from the query when given; `max` is absent when
// the query has none.
[[nodiscard]] ChartSettings chart_settings(const core::GetChartRequest& query);

// GET series: as for charts, plus the annotation colour; `max` always absent.
[[nodiscard]] ChartSettings series_chart_settings(const core::GetSeriesChartRequest& query);

// GET spectral: only width and height come from the query.
[[nodiscard]] ChartSettings spectral_graph_settings(const core::GetSpectralGraphRequest& query);

}  // namespace plotforge::charts
