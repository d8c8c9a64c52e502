// The extent of a point list (a gate's outline), optionally scaled per axis.
//
// "First" and "second" are the two elements of a point in the order the client
// sent them. NaN coordinates are ignored; an empty list gives the ranges
// (+inf, -inf), so the extents are -inf and the centre is NaN.
#pragma once

#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <array>

namespace plotforge::core {

struct PointBounds {
  std::pair<float, float> centre;        // midpoints of the scaled ranges
  std::pair<float, float> half_extent;   // half of `extent`
  std::pair<float, float> first_range;   // (min, max) of the scaled first elements
  std::pair<float, float> second_range;  // (min, max) of the scaled second elements
  std::pair<float, float> extent;        // max - min of each scaled range
  friend bool operator==(const PointBounds&, const PointBounds&) = default;
};

// Per-axis factors: first elements are multiplied by `first`, second ones by `second`.
struct PointFactors {
  float first = 1.0f;
  float second = 1.0f;
};

// All first elements and all second elements, in list order.
[[nodiscard]] std::pair<std::vector<float>, std::vector<float>> split_points(
    std::span<const std::array<float, 2>> points);

// The bounds of `points`, each coordinate multiplied by its factor (1 when none).
// A negative factor swaps min and max and gives negative extents.
[[nodiscard]] PointBounds point_bounds(std::span<const std::array<float, 2>> points,
                                       std::optional<PointFactors> factors = std::nullopt);

}  // namespace plotforge::core
