/*
 * Keeps running per-axis extremes of the added points and turns them into axis ends for a series
 * chart.
 */
#include "series_chart/bounds.hpp"

#include <algorithm>

namespace plotforge::charts {

void SeriesBoundsBuilder::add(double x, double y) {
  any_ = true;
  min_x_ = std::min(min_x_, x);
  min_y_ = std::min(min_y_, y);
  top_x_ = std::max(top_x_, x);
  top_y_ = std::max(top_y_, y);
}

SeriesBounds SeriesBoundsBuilder::bounds() const {
  const double tx = any_ ? top_x_ : 0.0;
  const double ty = any_ ? top_y_ : 0.0;
  // Where adding 1 rounds away, as at 1e308, max keeps the largest coordinate itself.
  return {{min_x_, min_y_}, {std::max(tx, tx + 1), std::max(ty, ty + 1)}};
}

}  // namespace plotforge::charts
