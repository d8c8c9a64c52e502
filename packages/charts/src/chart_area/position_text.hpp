// The "x,y" texts of chart positions, for charts that place many points.
//
// A position is a table index turned into pixels, so an axis of n pixels has
// at most n different position texts; each is formatted once and reused. A
// series of thousands of points otherwise spends most of its time writing the
// same 64-bit numbers again. An axis of up to kDenseTexts pixels keeps a slot
// per index; a longer one keeps the indices met only, so a chart a million
// pixels wide does not pay 32 MB of empty slots.
#pragma once

#include <cstddef>
#include <string>
#include <unordered_map>
#include <vector>

#include "chart_area/position.hpp"
#include "charts/chart_area.hpp"

namespace plotforge::charts {

class PositionTexts {
 public:
  explicit PositionTexts(const ChartArea& area);

  // Appends the text of chart_position(area, x, y): x and y by the 64-bit
  // number rule, joined by ",". False when a coordinate is not finite.
  bool append(std::string& out, double x, double y);

 private:
  static constexpr std::size_t kDenseTexts = std::size_t{1} << 16;
  struct Side {
    AxisPlace place;
    std::vector<std::string> dense;                       // per table index, when short
    std::unordered_map<std::size_t, std::string> sparse;  // by table index, otherwise
  };
  static bool append_side(std::string& out, Side& side, double value);

  Side x_;
  Side y_;
};

}  // namespace plotforge::charts
