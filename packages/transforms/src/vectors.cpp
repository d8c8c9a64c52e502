/*
 * Builds the axis value tables. linear_vector and log_vector interpolate directly. biex_vector
 * splits the n positions at a zero index, solves for a second exponent with solve_root and mirrors
 * the entries below that index. The functions share no state, and solve_root and kLn10 serve only
 * biex_vector.
 */
#include "transforms/vectors.hpp"

#include <algorithm>
#include <cmath>

#include "transforms/saturate.hpp"

namespace plotforge::transforms {
namespace {

// ln(10), turning a count of decades into the natural-log exponent p.
constexpr double kLn10 = 2.302585092994046;

// Root of c + w*x + 2*ln(x) between 0 and p: Newton steps while they stay
// inside the bracket and shrink fast enough, bisection otherwise.
double solve_root(double c, double w, double p) {
  // As biex_vector builds c (p*w - 2ln p), w = 0 makes the root p itself.
  if (w == 0.0) return p;
  auto g_at = [&](double x) { return c + w * x + 2.0 * std::log(x); };
  double low = 0.0;
  double high = p;
  double x = p / 2.0;
  double g = g_at(x);
  double previous_step = std::fabs(p);
  for (int iteration = 0; iteration < 100; ++iteration) {
    const double slope = w + 2.0 / x;
    double step;
    double next;
    // Newton is used only when its step lands strictly inside (low, high), by the sign test, and
    // is at most half the previous step; otherwise the bracket is halved.
    if (((x - high) * slope - g) * ((x - low) * slope - g) < 0.0 &&
        std::fabs(2.0 * g) <= std::fabs(previous_step * slope)) {
      step = g / slope;
      next = x - step;
      if (next == x) return next;
    } else {
      step = (high - low) / 2.0;
      next = low + step;
      if (next == low) return next;
    }
    x = next;
    previous_step = step;
    if (std::fabs(step) < 1e-12) return x;
    g = g_at(x);
    // With positive w, g grows with x, so a negative g puts the root above x.
    if (g < 0.0) {
      low = x;
    } else {
      high = x;
    }
  }
  return x;
}

}  // namespace

std::vector<double> linear_vector(std::int32_t n, double min, double max) {
  if (n < 1) return {};
  // For n = 5 from 0 to 100 the step is 25. For n = 1 this divides by zero, and step * 0 makes the
  // single entry NaN.
  const double step = (max - min) / (static_cast<double>(n) - 1.0);
  std::vector<double> out(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) out[i] = step * static_cast<double>(i) + min;
  return out;
}

std::vector<double> log_vector(std::int32_t n, double lo, double decades) {
  if (n < 1) return {};
  const double top = std::pow(10.0, decades);
  // lo <= 0 makes a -inf or NaN here, so every entry comes out NaN.
  const double a = std::log(lo);
  const double b = std::log(top);
  const double count = static_cast<double>(n);
  std::vector<double> out(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    // Dividing by n stops one step short: n = 4, lo = 1, decades = 4 gives 1, 10, 100 and 1000,
    // never 10^4.
    out[i] = std::exp(a + (static_cast<double>(i) / count) * (b - a));
  }
  return out;
}

std::vector<double> biex_vector(std::int32_t n, double max, double width_basis, double pos_decades,
                                double neg_decades) {
  if (n < 1) return {};
  const double count = static_cast<double>(n);

  // A zero width_basis gives -inf, which fails the range test and becomes 0.5. A positive one
  // gives NaN, which fails both comparisons and stays, so every entry is NaN.
  double width = std::log10(-width_basis);
  if (width > 3.0 || width < 0.5) width = 0.5;
  const double pos = pos_decades - width / 2.0;
  const double neg = (neg_decades < 0.0 ? 0.0 : neg_decades) + width / 2.0;

  // Example: n = 100 with width 1, pos 4 and neg 0.5 gives trunc(50 / 4.5) = 11.
  std::int32_t zero = saturate_cast<std::int32_t>(neg * count / (neg + pos));
  zero = std::min(zero, n / 2);
  const std::int32_t m = std::max(zero, 0);
  const double mid = static_cast<double>(m);

  // With no zero index the positive decades span the axis. Otherwise the decades are stretched so
  // the negative side fills m positions: 0.5 * 100 / 11 is about 4.55.
  const double decades = zero < 1 ? pos : neg * count / mid;
  const double p = decades * kLn10;
  // For pos_decades = -1 with width 1, the zero index is negative, decades is -1.5 and n zeros are
  // returned.
  if (p <= 0.0) return std::vector<double>(static_cast<std::size_t>(n), 0.0);

  const double w = width / (2.0 * decades);
  const double c = p * w - 2.0 * std::log(p);
  const double r = solve_root(c, w, p);

  const double big_g = std::exp((neg / decades + w) * (p + r));
  const double y0 = mid / (count + 1.0);
  // k makes shape(y0) zero, so the entry at index m is 0.
  const double k = std::exp(p * y0) - big_g * std::exp(-r * y0);
  auto shape = [&](double y) { return std::exp(p * y) - big_g * std::exp(-r * y) - k; };

  const double scale = max / std::exp(p);
  std::vector<double> out(static_cast<std::size_t>(n));
  for (std::int32_t i = 0; i < n; ++i) {
    const double at = static_cast<double>(i);
    // Entries below m mirror about m: entry i is the negated entry 2m - i.
    if (i >= m) {
      out[i] = scale * shape(at / (count + 1.0));
    } else {
      out[i] = -scale * shape((2.0 * mid - at) / (count + 1.0));
    }
  }
  return out;
}

}  // namespace plotforge::transforms
