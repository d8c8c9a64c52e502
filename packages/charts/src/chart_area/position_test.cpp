#include "chart_area/position.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include <core/numeric.hpp>

namespace plotforge::charts {
namespace {

// The fast index lookup must agree with the plain nearest-index rule at table
// entries, midpoints (ties), just beside entries and beyond both ends, for
// tables of several spans and origins.
TEST(PlaceIndex, SameIndexAsTheNearestIndexRule) {
  const core::Transform cases[] = {
      core::Transform{transforms::Linear{-3, 250}},
      core::Transform{transforms::Linear{0, 1e-9}},
      core::Transform{transforms::Linear{1e12, 1e12 + 7}},
  };
  for (const auto& t : cases) {
    ChartAreaDescription d;
    d.width = 420;
    d.height = 230;
    d.x_transform = t;
    d.y_transform = t;
    const ChartArea area = chart_axes(d);
    for (const AxisPlace& place : {x_place(area), y_place(area)}) {
      ASSERT_TRUE(place.axis && place.ascending);
      const std::span<const double> table = place.axis->values;
      std::vector<double> probes = {table.front() - 1, table.back() + 1, -1e300, 1e300};
      for (std::size_t i = 0; i < table.size(); ++i) {
        probes.push_back(table[i]);
        probes.push_back(std::nextafter(table[i], -INFINITY));
        probes.push_back(std::nextafter(table[i], INFINITY));
        if (i + 1 < table.size()) probes.push_back(table[i] + (table[i + 1] - table[i]) / 2);
      }
      for (double v : probes) {
        const auto index = place_index(place, v);
        ASSERT_TRUE(index);
        ASSERT_EQ(*index, core::nearest_index(table, v)) << v;
      }
    }
  }
}

}  // namespace
}  // namespace plotforge::charts
