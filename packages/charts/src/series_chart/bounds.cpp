#include "series_chart/bounds.hpp"

#include <algorithm>
#include <limits>

namespace plotforge::charts {

SeriesBounds series_bounds(std::span<const std::vector<std::pair<double, double>>> series) {
  double min_x = 0, min_y = 0;
  double top_x = -std::numeric_limits<double>::infinity();
  double top_y = top_x;
  bool any = false;
  for (const auto& points : series) {
    for (const auto& [x, y] : points) {
      any = true;
      min_x = std::min(min_x, x);
      min_y = std::min(min_y, y);
      top_x = std::max(top_x, x);
      top_y = std::max(top_y, y);
    }
  }
  if (!any) top_x = top_y = 0;
  return {{min_x, min_y}, {std::max(top_x, top_x + 1), std::max(top_y, top_y + 1)}};
}

}  // namespace plotforge::charts
