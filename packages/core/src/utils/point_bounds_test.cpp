/*
 * Checks point_bounds on two points unscaled, scaled and with a negative factor, then on an empty
 * set and on points holding NaN coordinates.
 */
#include <core/point_bounds.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

using Points = std::vector<std::array<float, 2>>;

TEST(PointBounds, UnscaledAndScaled) {
  const Points points{{1, 10}, {3, 20}};
  const PointBounds plain = point_bounds(points);
  EXPECT_EQ(plain.centre, std::make_pair(2.0f, 15.0f));
  EXPECT_EQ(plain.half_extent, std::make_pair(1.0f, 5.0f));
  EXPECT_EQ(plain.first_range, std::make_pair(1.0f, 3.0f));
  EXPECT_EQ(plain.second_range, std::make_pair(10.0f, 20.0f));
  EXPECT_EQ(plain.extent, std::make_pair(2.0f, 10.0f));

  // The centre traces as (2*1 + 2*3) * 0.5 = 4 and (0.5*10 + 0.5*20) * 0.5 = 7.5.
  const PointBounds scaled = point_bounds(points, PointFactors{2.0f, 0.5f});
  EXPECT_EQ(scaled.centre, std::make_pair(4.0f, 7.5f));
  EXPECT_EQ(scaled.first_range, std::make_pair(2.0f, 6.0f));
  EXPECT_EQ(scaled.second_range, std::make_pair(5.0f, 10.0f));

  // Scaling by -1 gives the range (-1, -3), not swapped, and an extent of -3 - (-1) = -2.
  const PointBounds negative = point_bounds(points, PointFactors{-1.0f, 1.0f});
  EXPECT_EQ(negative.first_range, std::make_pair(-1.0f, -3.0f));
  EXPECT_EQ(negative.extent.first, -2.0f);
}

TEST(PointBounds, EmptyAndNaN) {
  const float inf = std::numeric_limits<float>::infinity();
  // No points leave lo = inf and hi = -inf, so the extent is -inf and the centre is inf + -inf,
  // which is NaN.
  const PointBounds empty = point_bounds(Points{});
  EXPECT_EQ(empty.first_range, std::make_pair(inf, -inf));
  EXPECT_EQ(empty.extent.first, -inf);
  EXPECT_TRUE(std::isnan(empty.centre.first));

  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Each NaN drops only its own coordinate: the firsts 4 and 2 and the seconds 1 and 3 remain.
  const PointBounds with_nan = point_bounds(Points{{nan, 1}, {4, nan}, {2, 3}});
  EXPECT_EQ(with_nan.first_range, std::make_pair(2.0f, 4.0f));
  EXPECT_EQ(with_nan.second_range, std::make_pair(1.0f, 3.0f));
}

}  // namespace
}  // namespace plotforge::core
