// Tick generation on an axis value table (the axis's value at every step
// along it), for linear, logarithmic, biexponential and arctanh scales.
//
// A value's position along an axis of length L with n table values is
// L / n * i, i being the nearest table index; on a vertical axis it is
// L / n * n - L / n * i, so larger values sit higher. No tick is made for a
// value below the table's first value. Every loop is bounded by kMaxTickSteps.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "vector/tick.hpp"

namespace plotforge::vector {

// Most steps any one tick loop takes, so that a step that is tiny against the
// table's span still ends quickly.
inline constexpr std::size_t kMaxTickSteps = 10000;

// Where ticks go: the table, the axis length in pixels, the frame's tick offset.
struct TickPlace {
  std::span<const double> values;
  float length = 0.0f;
  float offset = 0.0f;
  bool vertical = false;
};

// The position of `value` by the rule above (the table may be empty: 0).
[[nodiscard]] float tick_position(std::span<const double> values, double value, float length,
                                  bool vertical);

// None when the table is empty or `value` is below its first value, else its position.
[[nodiscard]] std::optional<float> in_table_range(std::span<const double> values, double value,
                                                  float length, bool vertical);

// Minor ticks every fifth of the major step from `minimum` up to the table's
// last value, then Major ticks (precision 4) from `minimum` up to `maximum`;
// the major step is nice_step(|maximum - minimum|) / 5. A zero, non-finite or
// non-advancing step gives no ticks.
[[nodiscard]] std::vector<Tick> linear_tick_list(const TickPlace& place, double minimum,
                                                 double maximum);

// Ticks by signed decades from the table's first to its last value: a power
// Major (base 10 or -10) at each decade value inside the table, a plain Major 0
// when the table starts below zero, and the Half (5) and Minor ticks of each decade.
[[nodiscard]] std::vector<Tick> log_tick_list(const TickPlace& place);

// The Half (k = 5) and Minor ticks at base * k, k = 1..9, that lie in
// [first, last) of the table; base = copysign(1, exponent) * 10^|exponent|
// when `negative`, else 10^exponent.
[[nodiscard]] std::vector<Tick> decade_minor_ticks(bool negative, std::span<const double> values,
                                                   bool vertical, double exponent, float length,
                                                   float offset);

// The seven arctanh majors -0.999, -0.99, -0.9, 0, 0.9, 0.99, 0.999 with their
// precisions 3, 2, 1, 0, 1, 2, 3.
[[nodiscard]] std::vector<std::pair<double, std::int32_t>> arctanh_tick_values();

// The Minor ticks at value - sign(value) * step * k, k = 1..5 (towards zero;
// below zero for value 0) that are not below the table's first value.
[[nodiscard]] std::vector<Tick> arctanh_minor_ticks(const TickPlace& place, double value,
                                                    double step);

// The minors of -0.9999 and 0.9999, then each arctanh major inside the table
// followed by its minors.
[[nodiscard]] std::vector<Tick> arctanh_tick_list(const TickPlace& place);

}  // namespace plotforge::vector
