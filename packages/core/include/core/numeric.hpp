// Small numeric helpers shared by the axis and tick code.
//
// All are pure functions with no failure: out-of-range or non-numeric input
// gives a defined result, never an error.
#pragma once

#include <cstdint>
#include <span>

namespace plotforge::core {

// Index of the entry of the ascending table `values` nearest to x; a tie goes to
// the upper index. 0 for an empty table or when x is not a number. A table that
// is not ascending still yields an index within it.
[[nodiscard]] std::uint32_t nearest_index(std::span<const double> values, double x);

// The tick step near |x| rounded up to 1, 1.5, 2.5, 5 or 10 times a power of ten,
// with the sign of x (nice_step(1024) == 1000, nice_step(-4) == -5, nice_step(0) == 0).
[[nodiscard]] double nice_step(double x);

// 10^a as a double by repeated squaring (1 / 10^|a| for negative a).
[[nodiscard]] double power_of_ten(std::int32_t a);

// b - c computed at the scale 10^a: (p*b - p*c) / p with p = power_of_ten(a).
[[nodiscard]] double scaled_difference(std::int32_t a, double b, double c);

}  // namespace plotforge::core
