// A stored chart drawn as a row of pies: one pie per column, one slice per
// row in the row's legend colour, the column names above the pies.
#pragma once

#include <string>
#include <vector>

#include <core/expected.hpp>
#include <core/requests.hpp>
#include <vector/error.hpp>

#include "charts/settings.hpp"

namespace plotforge::charts {

struct PieSlice {
  std::string name;    // the row name
  std::string colour;  // its legend colour
  double value = 0;    // as stored; a negative value stays negative
};

struct PieItem {
  std::vector<PieSlice> slices;  // one per row
  std::string name;              // the column name
};

struct PieChartModel {
  std::string name;
  std::vector<PieItem> pies;  // one per column
};

// The model of a stored chart, which passed validate_matrix; cannot fail.
[[nodiscard]] PieChartModel prepare_pie_chart(const core::StoreChartRequest& chart);

// The SVG document. Of the settings only width, show_labels, font_family,
// label_color and ellipsis_style count. A chart without columns is an empty
// root; a pie whose values sum to 0 has no slices.
// Error: the text measuring's, when names are shown and no font can be had.
[[nodiscard]] core::Expected<std::string, vector::VectorError> render_pie_chart(
    const PieChartModel& model, const ChartSettings& settings);

}  // namespace plotforge::charts
