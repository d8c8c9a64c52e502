/*
 * Splits a pie's full turn among its values, refusing pies that would produce non-finite
 * coordinates.
 */
#include "pie_chart/arcs.hpp"

#include <cmath>

namespace plotforge::charts {

namespace {
// One full turn, 2 pi, in radians.
constexpr double kTurn = 6.283185307179586;
}

std::vector<PieArc> pie_arcs(std::span<const double> values) {
  double total = 0.0;
  for (double v : values) total += v;
  std::vector<PieArc> arcs;
  // A NaN or infinite total, or one that cancels to exactly 0, gives no arcs.
  if (total == 0.0 || !std::isfinite(total)) return arcs;
  arcs.reserve(values.size());
  double a = 0.0;
  for (double v : values) {
    const double a0 = a;
    const double a1 = a0 + (v / total) * kTurn;
    // A finite total can still make a share overflow: for {1e300, -1e300, 1e-300} the total is
    // 1e-300 and 1e300 / 1e-300 is infinite, so the whole pie is dropped, not just that slice.
    if (!std::isfinite(a1)) return {};
    arcs.push_back({a0, a1, std::cos(a0), std::sin(a0), std::cos(a1), std::sin(a1)});
    a = a1;
  }
  return arcs;
}

}  // namespace plotforge::charts
