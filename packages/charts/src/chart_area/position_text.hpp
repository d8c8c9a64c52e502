// The "x,y" texts of chart positions, for charts that place many points.
//
// A position is a table index turned into pixels, so an axis of n pixels has
// at most n different position texts; each is formatted once and reused. A
// series of thousands of points otherwise spends most of its time writing the
// same 64-bit numbers again.
#pragma once

#include <string>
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
  struct Side {
    AxisPlace place;
    std::vector<std::string> texts;  // per table index; empty until first used
  };
  static bool append_side(std::string& out, Side& side, double value);

  Side x_;
  Side y_;
};

}  // namespace plotforge::charts
