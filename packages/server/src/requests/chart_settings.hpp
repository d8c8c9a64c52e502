// The display settings of the chart, series chart and spectral graph get
// queries: what the query gives, the charts' defaults for the rest.
#pragma once

#include <charts/settings.hpp>
#include <core/query.hpp>

namespace plotforge::server {

// GET charts: every field from the query when given; `max` is absent when
// the query has none. A bar chart's width and height are cut to the largest
// chart side (kMaxChartSide); a pie chart's are taken as asked.
[[nodiscard]] charts::ChartSettings chart_settings(const core::GetChartRequest& query);

// GET series: as for bar charts, plus the annotation colour; `max` always absent.
[[nodiscard]] charts::ChartSettings series_chart_settings(const core::GetSeriesChartRequest& query);

// GET spectral: only width and height come from the query.
[[nodiscard]] charts::ChartSettings spectral_graph_settings(
    const core::GetSpectralGraphRequest& query);

}  // namespace plotforge::server
