// A stored chart drawn as grouped bars: one group per column, one bar per row
// in the row's legend colour, optional error bars, the column names below.
#pragma once

#include <string>
#include <vector>

#include <core/expected.hpp>
#include <core/requests.hpp>
#include <vector/error.hpp>

#include "charts/error.hpp"
#include "charts/settings.hpp"

namespace plotforge::charts {

struct BarItem {
  std::string name;    // the row name
  std::string colour;  // its legend colour
  double value = 0;    // negative values are drawn as 0
  double error = 0;    // 0 without an errors entry
};

struct BarGroup {
  std::vector<BarItem> bars;  // one per row
  std::string name;           // the column name
};

struct BarChartModel {
  std::string name;
  std::vector<BarGroup> groups;  // one per column
  double max = 0;                // largest value + error (negative errors as 0), 0 without entries
};

// The model of a stored chart. Error AddMatrix, "Values and Errors matrices
// must match in dimensions": the errors matrix has another row count, or an
// error row shorter than its value row.
[[nodiscard]] core::Expected<BarChartModel, ChartsError> prepare_bar_chart(
    const core::StoreChartRequest& chart);

// The SVG document: linear or logarithmic value axis up to `max` (when
// positive) or 1.1 times the model's max, bars with rounded tops, error bars
// when asked, column names when labels are shown. A chart without columns is
// a frame without bars.
// Error: the text measuring's, when no font can be had.
[[nodiscard]] core::Expected<std::string, vector::VectorError> render_bar_chart(
    const BarChartModel& model, const ChartSettings& settings);

}  // namespace plotforge::charts
