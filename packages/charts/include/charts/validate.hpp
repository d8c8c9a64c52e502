// Checks made once, when a chart or a series chart is stored. Rendering relies
// on them: every row or series has a legend factor, every value row matches
// the columns, every series has two points and every annotation a point.
#pragma once

#include <core/expected.hpp>
#include <core/requests.hpp>

#include "charts/error.hpp"

namespace plotforge::charts {

// Gives the chart back unchanged when it passes; else the first failure, of
// kind Charts, in this order:
//   "invalid size of values and errors in " + name: errors present with a row
//     count unlike the values', or an error row neither empty nor as long as
//     its value row;
//   "missing factor " + row name: the first row name without a legend key;
//   "Invalid Matrix Shape": row names and value rows differ in number, or a
//     value row does not hold one number per column.
[[nodiscard]] core::Expected<core::StoreChartRequest, ChartsError> validate_matrix(
    core::StoreChartRequest chart);

// Gives the series chart back unchanged when it passes; else the first
// failure, of kind SeriesChart, checking each series in order for:
//   "missing factor " + series name: no legend key of that name;
//   "series (" + name + ") must contain at least two points";
//   "cannot create annotation for point " + index + " which does not exist":
//     an annotation index outside 0 to points - 1.
// A series chart without series passes.
[[nodiscard]] core::Expected<core::StoreSeriesRequest, ChartsError> validate_series(
    core::StoreSeriesRequest chart);

}  // namespace plotforge::charts
