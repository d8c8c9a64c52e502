// Where values land along the axes of a laid-out chart area: the table index
// nearest to a value and the pixel position of that index.
#pragma once

#include <cstddef>
#include <optional>
#include <span>

#include "charts/chart_area.hpp"

namespace plotforge::charts {

// One side of a chart area as positions see it.
struct AxisPlace {
  const vector::Axis* axis = nullptr;  // null: no axis on that side
  bool ascending = false;              // the table is finite and strictly ascending
  float length = 0;                    // plot side + 2
  // (n - 1) / (last - first) of an ascending table: turns a value into a first
  // guess at its index with a multiplication instead of a division per point.
  double guess_scale = 0;
};

AxisPlace x_place(const ChartArea& area);
AxisPlace y_place(const ChartArea& area);

// True when every value is finite and each is above the one before.
bool strictly_ascending(std::span<const double> table);

// The index a value takes in an ascending table (values outside it take its
// ends); none without an axis, with an empty table or one that is not ascending.
std::optional<std::size_t> place_index(const AxisPlace& place, double value);

// The position of table index i: L / n * i, or L / n * n - L / n * i vertically.
float index_position(const AxisPlace& place, std::size_t i);

// The position of a value, a value outside the table taking its nearer end;
// 0 without an axis or with an empty table.
float place_position(const AxisPlace& place, double value);

}  // namespace plotforge::charts
