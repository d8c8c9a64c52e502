// A stored series chart drawn as lines over two linear axes: one polyline per
// series in its legend colour, a hollow circle on every annotated point.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <core/expected.hpp>
#include <core/requests.hpp>
#include <vector/error.hpp>

#include "charts/settings.hpp"

namespace plotforge::charts {

struct SeriesLine {
  std::vector<core::PointF64> points;  // as stored
  std::string colour;                  // the legend colour of the series' name
  std::optional<std::vector<core::Annotation>> annotations;
};

struct SeriesChartModel {
  std::string name;
  std::vector<SeriesLine> lines;  // in series order
  std::optional<core::ChartLabels> labels;
  std::pair<double, double> max;  // (x, y) upper ends of the axes
  std::pair<double, double> min;  // (x, y) lower ends, never above 0
};

// The model of a stored series chart, which passed validate_series; cannot
// fail. Without any point the axes run from 0 to 1.
[[nodiscard]] SeriesChartModel prepare_series_chart(const core::StoreSeriesRequest& chart);

// The SVG document. `max`, `scale_type` and `show_errors` play no part.
// Error: the text measuring's, when labels are shown and no font can be had.
[[nodiscard]] core::Expected<std::string, vector::VectorError> render_series_chart(
    const SeriesChartModel& model, const ChartSettings& settings);

}  // namespace plotforge::charts
