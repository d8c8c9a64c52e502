// Axis ends of a series chart: from 0 or the smallest coordinate up to one
// unit above the largest, for x and y each on its own.
#pragma once

#include <limits>
#include <utility>

namespace plotforge::charts {

struct SeriesBounds {
  std::pair<double, double> min;  // (x, y)
  std::pair<double, double> max;  // (x, y)
};

// Takes every point of every series, then gives the bounds. With no points
// at all the upper ends are 1, as if the largest coordinate were 0, so an
// empty chart still gets a drawable frame instead of axes ending at minus
// infinity.
class SeriesBoundsBuilder {
 public:
  void add(double x, double y);
  [[nodiscard]] SeriesBounds bounds() const;

 private:
  bool any_ = false;
  double min_x_ = 0, min_y_ = 0;
  double top_x_ = -std::numeric_limits<double>::infinity();
  double top_y_ = -std::numeric_limits<double>::infinity();
};

}  // namespace plotforge::charts
