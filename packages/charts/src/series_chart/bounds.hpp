// Axis ends of a series chart: from 0 or the smallest coordinate up to one
// unit above the largest, for x and y each on its own.
#pragma once

#include <span>
#include <utility>
#include <vector>

namespace plotforge::charts {

struct SeriesBounds {
  std::pair<double, double> min;  // (x, y)
  std::pair<double, double> max;  // (x, y)
};

// Bounds over every point of every series. With no points at all the upper
// ends are 1, as if the largest coordinate were 0, so an empty chart still
// gets a drawable frame instead of axes ending at minus infinity.
SeriesBounds series_bounds(std::span<const std::vector<std::pair<double, double>>> series);

}  // namespace plotforge::charts
