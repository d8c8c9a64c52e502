#include <core/numeric.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace plotforge::core {

std::uint32_t nearest_index(std::span<const double> v, double x) {
  const std::size_t n = v.size();
  if (n == 0) return 0;
  if (x >= v[n - 1]) return static_cast<std::uint32_t>(n - 1);
  if (x <= v[0]) return 0;
  std::size_t lo = 0;
  std::size_t hi = n;
  while (hi - lo != 1) {
    const std::size_t mid = lo + (hi - lo) / 2;
    if (v[mid] < x) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  // A NaN never passes the comparisons above, so it ends with hi == 1 and lo == 0;
  // the NaN distance comparison below is false and picks lo == 0. hi can only
  // equal n when the table is not ascending.
  if (hi >= n) return static_cast<std::uint32_t>(lo);
  return static_cast<std::uint32_t>(std::fabs(v[hi] - x) <= std::fabs(v[lo] - x) ? hi : lo);
}

namespace {

// The double nearest to 10^k; pow() is not guaranteed to round correctly, strtod is.
double nearest_power_of_ten(double k) {
  constexpr int kLow = -400;
  constexpr int kHigh = 400;
  static const std::array<double, kHigh - kLow + 1> table = [] {
    std::array<double, kHigh - kLow + 1> t{};
    char text[16];
    for (int e = kLow; e <= kHigh; ++e) {
      std::snprintf(text, sizeof text, "1e%d", e);
      t[static_cast<std::size_t>(e - kLow)] = std::strtod(text, nullptr);
    }
    return t;
  }();
  if (std::isnan(k)) return k;
  if (k < kLow) return 0.0;
  if (k > kHigh) return HUGE_VAL;
  return table[static_cast<std::size_t>(static_cast<int>(k) - kLow)];
}

}  // namespace

double nice_step(double x) {
  const double a = std::fabs(x);
  const double p = nearest_power_of_ten(std::floor(std::log10(a)));
  const double r = a / p;
  double m;
  if (r <= 1.1) {
    m = 1.0;
  } else if (r < 1.5) {
    m = 1.5;
  } else if (r < 3.0) {
    m = 2.5;
  } else if (r <= 5.0) {
    m = 5.0;
  } else {
    m = 10.0;
  }
  const double step = p * m;
  return std::signbit(x) ? -step : step;
}

double power_of_ten(std::int32_t a) {
  // Unsigned magnitude: |INT32_MIN| does not fit a signed 32-bit value.
  std::uint32_t e = a < 0 ? 0u - static_cast<std::uint32_t>(a) : static_cast<std::uint32_t>(a);
  double base = 10.0;
  double p = (e & 1u) ? 10.0 : 1.0;
  e >>= 1;
  while (e != 0) {
    base *= base;
    if (e & 1u) p *= base;
    e >>= 1;
  }
  return a < 0 ? 1.0 / p : p;
}

double scaled_difference(std::int32_t a, double b, double c) {
  const double p = power_of_ten(a);
  return (p * b - p * c) / p;
}

}  // namespace plotforge::core
