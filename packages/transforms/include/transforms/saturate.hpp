// Saturating conversion of a floating-point value to an integer type.
//
// A plain cast of a NaN or of a value outside the target's range is undefined
// behaviour in C++. Every such conversion in the project goes through
// saturate_cast instead: NaN gives 0, values beyond the range give the nearest
// end of the range, everything else is truncated toward zero.
#pragma once

#include <cmath>
#include <concepts>
#include <limits>

namespace plotforge::transforms {

template <std::integral To, std::floating_point From>
[[nodiscard]] constexpr To saturate_cast(From value) noexcept {
  if (value != value) return To{0};
  // The bounds as From: the lowest is exact (0 or -2^k); the highest may round
  // up to 2^k, so compare with >= and return the maximum for it.
  constexpr From lo = static_cast<From>(std::numeric_limits<To>::lowest());
  constexpr From hi = static_cast<From>(std::numeric_limits<To>::max());
  if (value <= lo) return std::numeric_limits<To>::lowest();
  if (value >= hi) return std::numeric_limits<To>::max();
  return static_cast<To>(value);
}

}  // namespace plotforge::transforms
