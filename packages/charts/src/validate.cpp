/*
 * Checks stored chart and series chart requests before use. It returns the request unchanged when
 * every check passes, or the first failing check as a ChartsError. Matrix failures carry kind
 * Charts and series failures carry kind SeriesChart.
 */
#include "charts/validate.hpp"

#include <string>
#include <utility>

namespace plotforge::charts {

namespace {

ChartsError chart_error(std::string message) {
  return {ChartsErrorKind::Charts, std::move(message)};
}

ChartsError series_error(std::string message) {
  return {ChartsErrorKind::SeriesChart, std::move(message)};
}

}  // namespace

// Checks run in a fixed order: error rows against value rows, then each row name against the
// legend, then the matrix shape.
core::Expected<core::StoreChartRequest, ChartsError> validate_matrix(
    core::StoreChartRequest chart) {
  const core::Matrix& m = chart.data;
  if (m.errors) {
    const auto& errors = *m.errors;
    // Error rows are optional one by one: an empty one passes, otherwise its length must match its
    // value row. For example, 2 value rows with 1 error row fail here.
    bool ok = errors.size() == m.values.size();
    for (std::size_t i = 0; ok && i < errors.size(); ++i) {
      ok = errors[i].empty() || errors[i].size() == m.values[i].size();
    }
    if (!ok) return core::fail(chart_error("invalid size of values and errors in " + chart.name));
  }
  for (const std::string& row : m.rows) {
    if (!chart.legend.contains(row)) return core::fail(chart_error("missing factor " + row));
  }
  // There must be one value row per row name, each as long as the column list; with no rows and no
  // values any columns pass.
  bool shape = m.rows.size() == m.values.size();
  for (std::size_t i = 0; shape && i < m.values.size(); ++i) {
    shape = m.values[i].size() == m.columns.size();
  }
  if (!shape) return core::fail(chart_error("Invalid Matrix Shape"));
  return chart;
}

// Series are checked in order, each fully: legend, then at least two points, then annotation
// indices.
core::Expected<core::StoreSeriesRequest, ChartsError> validate_series(
    core::StoreSeriesRequest chart) {
  for (const core::Series& series : chart.data.series) {
    if (!chart.legend.contains(series.name)) {
      return core::fail(series_error("missing factor " + series.name));
    }
    if (series.values.size() < 2) {
      return core::fail(
          series_error("series (" + series.name + ") must contain at least two points"));
    }
    // A series without annotations skips only the index check.
    if (!series.annotations) continue;
    for (const core::Annotation& a : *series.annotations) {
      // Valid indices run from 0 to the point count minus 1, so with 2 points both -1 and 2 fail.
      if (a.index < 0 || static_cast<std::size_t>(a.index) >= series.values.size()) {
        return core::fail(series_error("cannot create annotation for point " +
                                       std::to_string(a.index) + " which does not exist"));
      }
    }
  }
  return chart;
}

}  // namespace plotforge::charts
