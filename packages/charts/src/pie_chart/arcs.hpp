// Angles of the slices of one pie, as start and end points on the unit circle.
#pragma once

#include <span>
#include <vector>

namespace plotforge::charts {

struct PieArc {
  double start_angle;
  double end_angle;
  double x0, y0;  // cos and sin of the start angle
  double x1, y1;  // cos and sin of the end angle
};

// One arc per value, in order: each slice's share of the pie's total turns a
// running angle that starts at 0. Values are used as stored, so a negative
// one turns the angle backwards.
//
// A pie whose total is 0, or whose angles are not all finite (a total that is
// tiny beside its values), has no arcs: it is drawn empty rather than with
// NaN coordinates.
std::vector<PieArc> pie_arcs(std::span<const double> values);

}  // namespace plotforge::charts
