/*
 * Tests for the axis value tables and saturate_cast. They cover the spacing of linear and log
 * tables, empty results for n < 1, NaN output for degenerate arguments, biex_vector's mirror
 * symmetry, width clamping and all-zero case, and saturate_cast's NaN and range clamping for
 * signed and unsigned targets.
 */
#include "transforms/vectors.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "transforms/saturate.hpp"

namespace plotforge::transforms {
namespace {

TEST(LinearVector, SpacesEvenlyAndHandlesSmallN) {
  // Step (100 - 0) / 4 = 25, so both ends are included.
  EXPECT_EQ(linear_vector(5, 0, 100), (std::vector<double>{0, 25, 50, 75, 100}));
  EXPECT_TRUE(linear_vector(0, 0, 1).empty());
  EXPECT_TRUE(linear_vector(-3, 0, 1).empty());
  auto one = linear_vector(1, 0, 1);
  ASSERT_EQ(one.size(), 1u);
  EXPECT_TRUE(std::isnan(one[0]));
}

TEST(LogVector, StopsOneStepBelowTheTop) {
  auto v = log_vector(4, 1, 4);
  ASSERT_EQ(v.size(), 4u);
  const double want[] = {1, 10, 100, 1000};
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(v[i], want[i], want[i] * 1e-12) << i;
  EXPECT_TRUE(log_vector(0, 1, 4).empty());
  EXPECT_TRUE(log_vector(-1, 1, 4).empty());
  // Both lo values make log(lo) unusable, so every entry is NaN.
  for (double lo : {0.0, -1.0}) {
    for (double x : log_vector(3, lo, 2)) EXPECT_TRUE(std::isnan(x)) << lo;
  }
}

TEST(BiexVector, ReflectsAboutTheZeroIndex) {
  auto v = biex_vector(100, 262144, -10, 4.5, 0);
  ASSERT_EQ(v.size(), 100u);
  // W = 1, E = 0.5, Dp = 4: zero index trunc(50 / 4.5) = 11.
  EXPECT_EQ(v[11], 0.0);
  for (int i = 0; i < 11; ++i) {
    EXPECT_LT(v[i], 0.0) << i;
    // v[i] and v[22 - i] sit equally far from index 11, on opposite sides.
    EXPECT_EQ(v[i], -v[22 - i]) << i;
  }
  for (int i = 12; i < 100; ++i) EXPECT_GT(v[i], v[i - 1]) << i;
  // The top entry stays below max, since positions stop at 99/101 of the scale.
  EXPECT_LT(v[99], 262144.0);
  EXPECT_GT(v[99], 262144.0 / 4);
}

TEST(BiexVector, WidthIsClampedAndNegativeDecadesCountAsZero) {
  // log10(1) = 0 and log10(100000) = 5 are both out of [0.5, 3] and use 0.5.
  EXPECT_EQ(biex_vector(64, 1000, -1, 4, 1), biex_vector(64, 1000, -100000, 4, 1));
  // log10(1000) = 3 is inside the range and is kept, so the tables differ.
  EXPECT_NE(biex_vector(64, 1000, -1000, 4, 1), biex_vector(64, 1000, -1, 4, 1));
  EXPECT_EQ(biex_vector(64, 1000, -10, 4, -2), biex_vector(64, 1000, -10, 4, 0));
  // A zero width basis uses 0.5 as well; a positive one gives NaN throughout.
  EXPECT_EQ(biex_vector(64, 1000, 0, 4, 1), biex_vector(64, 1000, -1, 4, 1));
  for (double x : biex_vector(8, 1000, 10, 4, 1)) EXPECT_TRUE(std::isnan(x));
}

TEST(BiexVector, NoPositiveDecadesGivesZeros) {
  // pos_decades = -1 makes p negative, so the result is zeros of the requested length.
  EXPECT_EQ(biex_vector(7, 262144, -10, -1, 0), std::vector<double>(7, 0.0));
  EXPECT_TRUE(biex_vector(0, 262144, -10, 4.5, 0).empty());
}

TEST(SaturateCast, ClampsNanAndOutOfRange) {
  EXPECT_EQ(saturate_cast<std::int32_t>(std::nan("")), 0);
  EXPECT_EQ(saturate_cast<std::int32_t>(1e300), INT32_MAX);
  EXPECT_EQ(saturate_cast<std::int32_t>(-1e300), INT32_MIN);
  EXPECT_EQ(saturate_cast<std::int32_t>(-2.9), -2);
  // The value is at least hi, INT32_MAX as a double, so it clamps to the maximum.
  EXPECT_EQ(saturate_cast<std::int32_t>(2147483647.9), INT32_MAX);
  EXPECT_EQ(saturate_cast<std::uint64_t>(-1.0f), 0u);
  EXPECT_EQ(saturate_cast<std::uint64_t>(2.9f), 2u);
  EXPECT_EQ(saturate_cast<std::uint64_t>(INFINITY), UINT64_MAX);
  // The largest double below 2^64 is under hi, which rounds up to 2^64, and converts exactly.
  EXPECT_EQ(saturate_cast<std::uint64_t>(18446744073709549568.0), 18446744073709549568u);
  // INT32_MAX as a float rounds up to 2^31, so 2147483520, the largest float below it, passes
  // through unchanged.
  EXPECT_EQ(saturate_cast<std::int32_t>(2147483520.0f), 2147483520);
}

}  // namespace
}  // namespace plotforge::transforms
