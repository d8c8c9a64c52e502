#include "pie_chart/arcs.hpp"

#include <gtest/gtest.h>
#include <cmath>

namespace plotforge::charts {
namespace {

constexpr double kPi = 3.141592653589793;

TEST(PieArcs, SharesOfTheTotalTurnARunningAngle) {
  const double values[] = {1, 3};
  const auto arcs = pie_arcs(values);
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_EQ(arcs[0].start_angle, 0.0);
  EXPECT_DOUBLE_EQ(arcs[0].end_angle, kPi / 2);
  EXPECT_EQ(arcs[0].x0, 1.0);
  EXPECT_EQ(arcs[0].y0, 0.0);
  EXPECT_DOUBLE_EQ(arcs[1].start_angle, kPi / 2);
  EXPECT_DOUBLE_EQ(arcs[1].end_angle, 2 * kPi);
}

TEST(PieArcs, WholeAndZeroSlices) {
  const double values[] = {0, 5, 0};
  const auto arcs = pie_arcs(values);
  ASSERT_EQ(arcs.size(), 3u);
  EXPECT_EQ(arcs[0].start_angle, arcs[0].end_angle);
  // The whole slice ends at 2 pi: its end differs from its start only by the
  // rounding of sin 2 pi, so the arc is not empty.
  EXPECT_EQ(arcs[1].end_angle, 6.283185307179586);
  EXPECT_NE(arcs[1].y1, arcs[1].y0);
  EXPECT_EQ(arcs[2].start_angle, arcs[2].end_angle);
}

TEST(PieArcs, NegativeValueTurnsBackwards) {
  const double values[] = {3, -1};
  const auto arcs = pie_arcs(values);
  ASSERT_EQ(arcs.size(), 2u);
  EXPECT_GT(arcs[0].end_angle, 2 * kPi);
  EXPECT_LT(arcs[1].end_angle, arcs[1].start_angle);
}

// A total of zero divided every share by zero and wrote NaN into the SVG.
TEST(PieArcs, DegeneratePiesHaveNoArcs) {
  const std::vector<std::vector<double>> cases = {
      {}, {0, 0}, {1, -1}, {1e300, -1e300, 1e-300}, {1e308, 1e308}};
  for (const auto& values : cases) {
    EXPECT_TRUE(pie_arcs(values).empty()) << values.size();
  }
}

}  // namespace
}  // namespace plotforge::charts
