// Value tables of an axis: n values, one per position along the axis.
//
// Pure functions: they read their arguments only and return a new list.
// A transform's variant maps to its function as
//   Linear -> linear_vector(n, min, max)
//   Log    -> log_vector(n, decades_offset, pos_decades)
//   Biex   -> biex_vector(n, max, width_basis, pos_decades, neg_decades)
// For n < 1 every function returns an empty list.
#pragma once

#include <cstdint>
#include <vector>

namespace plotforge::transforms {

// n evenly spaced values from min to max (both included). n = 1 gives one
// NaN: the step divides by n - 1.
[[nodiscard]] std::vector<double> linear_vector(std::int32_t n, double min, double max);

// n values spaced evenly in logarithm from lo toward 10^decades; the divisor is
// n, so the last value is one step below the top. lo <= 0 gives NaN values.
[[nodiscard]] std::vector<double> log_vector(std::int32_t n, double lo, double decades);

// n values of the biexponential scale with top value `max`. The argument order
// differs from the declared order of Biex's parameters. A scale without
// positive decades gives n zeros; a positive width_basis gives NaN values.
[[nodiscard]] std::vector<double> biex_vector(std::int32_t n, double max, double width_basis,
                                              double pos_decades, double neg_decades);

}  // namespace plotforge::transforms
