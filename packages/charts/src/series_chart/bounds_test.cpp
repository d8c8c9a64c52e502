/*
 * Checks series-chart axis ends over a table of point sets, each case fed point by point into a
 * fresh builder.
 */
#include "series_chart/bounds.hpp"

#include <gtest/gtest.h>

namespace plotforge::charts {
namespace {

using Points = std::vector<std::pair<double, double>>;

TEST(SeriesBounds, LowerEndAtMostZeroUpperEndOneAboveTheLargest) {
  struct Case {
    const char* name;
    std::vector<Points> series;
    SeriesBounds want;
  };
  // In "mixed signs", x runs 1..4 and y -6..10, so the ends are (0,-6) and (4+1,10+1).
  const Case cases[] = {
      {"mixed signs", {{{1, 2}, {3, 10}}, {{4, -6}}}, {{0, -6}, {5, 11}}},
      {"all positive", {{{1, 2}, {3, 10}}}, {{0, 0}, {4, 11}}},
      {"all y negative", {{{1, -5}, {2, -1}}}, {{0, -5}, {3, 0}}},
      {"huge values stay finite", {{{1e308, 1}, {2, 1}}}, {{0, 0}, {1e308, 2}}},
      // No points: the axes would end at minus infinity; they end at 1.
      {"no series", {}, {{0, 0}, {1, 1}}},
      {"empty series", {Points{}}, {{0, 0}, {1, 1}}},
  };
  for (const auto& c : cases) {
    // SCOPED_TRACE adds the case name to each failing expectation's message.
    SCOPED_TRACE(c.name);
    SeriesBoundsBuilder builder;
    for (const auto& points : c.series) {
      for (const auto& [x, y] : points) builder.add(x, y);
    }
    const SeriesBounds b = builder.bounds();
    EXPECT_EQ(b.min, c.want.min);
    EXPECT_EQ(b.max, c.want.max);
  }
}

}  // namespace
}  // namespace plotforge::charts
