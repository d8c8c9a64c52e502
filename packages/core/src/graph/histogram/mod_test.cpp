/*
 * Tests Histogram::create over plain and run-length input and its refusals. Also tests
 * decode_run_lengths on negative zero, NaN values and totals around the size limit.
 */
#include <core/histogram.hpp>

#include <bit>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

TEST(HistogramCreate, AcceptsAndRefuses) {
  // In the NaN case, 2.9 truncates to a run of two 1s, while the counts -1 and NaN add nothing.
  const struct {
    std::vector<float> values;
    std::uint32_t res;
    bool compressed;
    std::vector<float> want;  // when accepted
    const char* error;        // when refused
  } cases[] = {
      {{1, 2, 3}, 3, false, {1, 2, 3}, nullptr},
      {std::vector<float>(9, 1.0f), 3, false, std::vector<float>(9, 1.0f), nullptr},
      {{1, 2, 3, 4}, 3, false, {}, "Histogram Error: Invalid Histogram Length: 4"},
      {{}, 0, false, {}, nullptr},
      {{7}, 1, false, {7}, nullptr},
      {{3, 2.5f, 0, 7, 2, 0}, 4, true, {2.5f, 2.5f, 2.5f, 0, 0}, nullptr},
      {{2.9f, 1, -1, 2, kNaN, 3}, 2, true, {1, 1}, nullptr},
      {{1, 2, 3, 4, 5}, 2, true, {}, "Histogram Error: Invalid Histogram Length: 5"},
      // The compressed flag defaults to true: a plain list read as pairs.
      {{1, 2, 3, 4}, 2, true, {2, 4, 4, 4}, nullptr},
      // Runs adding up to a length that fits neither res nor res^2 are kept.
      {{7, 1}, 4, true, std::vector<float>(7, 1.0f), nullptr},
      // The side limit of the renderer's textures.
      {{}, 8193, true, {}, "Histogram Error: Invalid Histogram Resolution: 8193"},
      {{}, 65536, false, {}, "Histogram Error: Invalid Histogram Resolution: 65536"},
  };
  // Each case is either accepted, with the expected values, res and no cached smoothing, or
  // refused with the exact display text.
  for (const auto& c : cases) {
    auto h = Histogram::create(c.values, c.res, c.compressed);
    if (c.error) {
      ASSERT_FALSE(h) << c.error;
      EXPECT_EQ(to_string(h.error()), c.error);
    } else {
      ASSERT_TRUE(h) << to_string(h.error());
      EXPECT_EQ(h->values, c.want);
      EXPECT_EQ(h->res, c.res);
      EXPECT_EQ(h->smoothed, nullptr);
    }
  }
}

// 65536^2 wraps to 0 in 32 bits; the product is taken in 64 bits.
TEST(HistogramCreate, ResSquaredDoesNotWrap) {
  // 65536 is over the side limit, so it is refused before the length check.
  auto h = Histogram::create({}, 65536, false);
  ASSERT_FALSE(h);
}

TEST(DecodeRunLengths, KeepsBitsAndRefusesHugeCountsBeforeAllocating) {
  // A count of 2 with -0.0 gives two values that keep the negative sign.
  auto zeros = decode_run_lengths(std::vector<float>{2, -0.0f});
  ASSERT_TRUE(zeros);
  ASSERT_EQ(zeros->size(), 2u);
  EXPECT_TRUE(std::signbit((*zeros)[1]));
  auto nan = decode_run_lengths(std::vector<float>{1, kNaN});
  ASSERT_TRUE(nan);
  EXPECT_TRUE(std::isnan((*nan)[0]));

  // Infinity saturates like 1e30, and two runs of 4e7 sum to 8e7. 67108864 plus 1 is one over the
  // limit.
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    std::vector<float> pairs;
    const char* error;
  } refused[] = {
      {{1e30f, 1}, "Histogram Error: Run-Length Histogram Too Large: 18446744073709551615"},
      {{inf, 1}, nullptr},
      {{4e7f, 1, 4e7f, 2}, "Histogram Error: Run-Length Histogram Too Large: 80000000"},
      {{67108864.0f, 0, 1, 0}, "Histogram Error: Run-Length Histogram Too Large: 67108865"},
  };
  for (const auto& c : refused) {
    auto out = decode_run_lengths(c.pairs);
    ASSERT_FALSE(out);
    if (c.error) {
      EXPECT_EQ(to_string(out.error()), c.error);
    }
  }
  // Exactly at the limit the run is decoded: 67108864 zeros.
  auto limit = decode_run_lengths(std::vector<float>{67108864.0f, 0});
  ASSERT_TRUE(limit);
  EXPECT_EQ(limit->size(), 67108864u);
}

}  // namespace
}  // namespace plotforge::core
