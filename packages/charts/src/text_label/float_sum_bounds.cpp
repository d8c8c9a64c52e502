#include "text_label/float_sum_bounds.hpp"

#include <cmath>
#include <limits>

namespace plotforge::charts {

FloatSumBounds float_sum_bounds(double sum, double magnitude, std::size_t nonzero_terms,
                                double sum_error) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  // Adding n floats in order is off from the exact sum by at most
  // gamma(n - 1) times the sum of their magnitudes, gamma(k) = k u / (1 - k u)
  // with u = 2^-24 (Higham, Accuracy and Stability of Numerical Algorithms,
  // 4.2). A zero term adds nothing and rounds nothing.
  constexpr double kUnit = 0x1p-24;
  const double ku = static_cast<double>(nonzero_terms) * kUnit;
  if (!(ku < 0.5)) return {static_cast<float>(kNaN), static_cast<float>(kNaN)};
  const double gamma = ku / (1.0 - ku);
  // A little more than the bound, for the rounding of this arithmetic itself.
  const double spread = (gamma * magnitude + sum_error) * (1.0 + 0x1p-40) + 0x1p-149;
  const double low = sum - spread;
  const double high = sum + spread;
  float l = static_cast<float>(low);
  if (static_cast<double>(l) > low) l = std::nextafter(l, -std::numeric_limits<float>::infinity());
  float h = static_cast<float>(high);
  if (static_cast<double>(h) < high) h = std::nextafter(h, std::numeric_limits<float>::infinity());
  return {l, h};
}

}  // namespace plotforge::charts
