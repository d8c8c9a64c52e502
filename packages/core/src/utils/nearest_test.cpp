/*
 * Table-driven checks of the numeric helpers: nearest_index on ties, both ends, empty, NaN and
 * out-of-order tables; nice_step across its multiplier bands and signs; and power_of_ten with
 * scaled_difference on small, negative and extreme exponents.
 */
#include <core/numeric.hpp>

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

TEST(NearestIndex, Cases) {
  const std::vector<double> table{1, 2, 3, 4};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    std::vector<double> values;
    double x;
    std::uint32_t want;
  };
  // {4, 3, 2, 1} at 2.5 gives 3 because x >= the last entry 1 returns n - 1 before any search; {7}
  // at 3 gives 0 through the x <= v[0] check.
  const Case cases[] = {
      {table, 2.5, 2},  // a tie goes to the upper index
      {table, 2.4, 1},        {table, 0, 0}, {table, 9, 3},   {table, 4, 3}, {table, 1, 0},
      {table, 3.6, 3},        {{}, 5, 0},    {table, nan, 0}, {{7}, nan, 0}, {{7}, 3, 0},
      {{4, 3, 2, 1}, 2.5, 3},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(nearest_index(c.values, c.x), c.want) << c.x;
  }
}

// An unsorted table can end the search with hi at n, and the result must still be a valid index
// for every x from -2 to 11.75.
TEST(NearestIndex, UnsortedTableStaysInRange) {
  const std::vector<double> table{5, 1, 9, 0, 3, 8, 2};
  for (double x = -2; x < 12; x += 0.25) {
    EXPECT_LT(nearest_index(table, x), table.size()) << x;
  }
}

TEST(NiceStep, Cases) {
  const struct {
    double x;
    double want;
  } cases[] = {
      {1024, 1000}, {1.2, 1.5}, {2, 2.5},     {-4, -5},     {7, 10},
      {0, 0},       {11, 10},   {11.1, 15},   {20, 25},     {50, 50},
      {50.1, 100},  {-40, -50}, {0.03, 0.05}, {1e-7, 1e-7}, {3e20, 5e20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(nice_step(c.x), c.want) << c.x;
  }
  EXPECT_TRUE(std::signbit(nice_step(-0.0)));
}

TEST(ScaledDifference, Cases) {
  EXPECT_EQ(scaled_difference(2, 1, 0.25), 0.75);
  EXPECT_EQ(power_of_ten(-1), 1.0 / 10.0);
  EXPECT_EQ(power_of_ten(0), 1.0);
  EXPECT_EQ(power_of_ten(5), 100000.0);
  EXPECT_EQ(power_of_ten(22), 1e22);
  EXPECT_EQ(scaled_difference(-1, 3, 1), (0.1 * 3 - 0.1 * 1) / 0.1);
  EXPECT_EQ(scaled_difference(3, 1, 0.999), 0.001);
  // The magnitude 2^31 squares base up to infinity, so p is infinite and its reciprocal is 0, not
  // NaN.
  EXPECT_FALSE(std::isnan(power_of_ten(std::numeric_limits<std::int32_t>::min())));
}

}  // namespace
}  // namespace plotforge::core
