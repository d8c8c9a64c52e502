#include "graph/histogram/smooth.hpp"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <random>
#include <thread>

#include <time.h>

#include <gtest/gtest.h>

#include <core_testing/plain_smooth.hpp>

namespace plotforge::core {
namespace {

const float kNaN = std::numeric_limits<float>::quiet_NaN();

using testing::plain_smooth_2d;

TEST(KernelCache, BandwidthOneCountOne) {
  KernelCache kernels(1);
  const std::vector<float>& w = kernels.kernel_for(1);
  ASSERT_EQ(w.size(), 2u);
  const float e = std::exp((-0.5f * ((2.4f / 1.0f) * (2.4f / 1.0f))) * 1.0f * 1.0f);  // exp(-2.88)
  // The normaliser is the root of the 3x3 kernel's sum, taken row by row.
  const float row[3] = {e, 1.0f, e};
  float sum = 0.0f;
  for (float t : row)
    for (float i : row) sum += t * i;
  const float s = std::sqrt(sum);
  EXPECT_NEAR(s, 1 + 2 * e, 1e-6f);
  EXPECT_EQ(w[0], 1.0f / s);
  EXPECT_EQ(w[1], e / s);
  // Counts below 1 use the kernel of 1; the radius never exceeds the bandwidth.
  EXPECT_EQ(&kernels.kernel_for(0), &kernels.kernel_for(1));
  KernelCache wide(208);
  EXPECT_EQ(wide.kernel_for(1).size(), 209u);
  EXPECT_EQ(wide.kernel_for(std::numeric_limits<std::int32_t>::max()).size(), 2u);
}

TEST(Smooth1d, EdgeBinKeepsItsMass) {
  KernelCache kernels(2);
  const std::vector<float> values{1, 0, 0, 0};
  const std::vector<float> out = smooth_1d(values, 2, kernels);
  ASSERT_EQ(out.size(), 4u);
  EXPECT_NEAR(std::accumulate(out.begin(), out.end(), 0.0f), 1.0f, 1e-6f);
  EXPECT_GT(out[0], out[1]);
  EXPECT_EQ(out[3], 0.0f);  // h = 2 reaches bins 0..2 only
}

TEST(Smooth1d, LargeCountReachesOnlyNeighbours) {
  KernelCache kernels(5);
  const std::vector<float> values{0, 0, 0, 700, 0, 0, 0};  // 5 / 700^(1/4) < 1: h = 1
  const std::vector<float> out = smooth_1d(values, 5, kernels);
  EXPECT_EQ(out[1], 0.0f);
  EXPECT_GT(out[2], 0.0f);
  EXPECT_GT(out[4], 0.0f);
  EXPECT_EQ(out[5], 0.0f);
}

TEST(Smooth1d, SkipsNaNAndSpreadsFractions) {
  KernelCache kernels(3);
  const std::vector<float> values{0, kNaN, -4, 0.5f, 0, 0};
  const std::vector<float> out = smooth_1d(values, 3, kernels);
  for (float v : out) EXPECT_FALSE(std::isnan(v));
  EXPECT_NEAR(std::accumulate(out.begin(), out.end(), 0.0f), 0.5f, 1e-6f);
}

TEST(Smooth2d, MatchesThePlainDefinition) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> uniform(0.0f, 1.0f);
  const struct {
    std::size_t r;
    std::uint32_t b;
    float density;
  } cases[] = {{1, 3, 1.0f}, {5, 7, 0.5f}, {16, 2, 0.3f}, {24, 9, 0.2f}, {40, 13, 0.1f}};
  for (const auto& c : cases) {
    std::vector<float> values(c.r * c.r);
    for (float& v : values) v = uniform(rng) < c.density ? std::floor(uniform(rng) * 50) : 0.0f;
    values[0] = 0.25f;  // a fraction at a corner
    if (values.size() > 2) values[2] = kNaN;
    const std::vector<float> want = plain_smooth_2d(values, c.r, c.b);
    for (unsigned threads : {1u, 3u, 8u}) {
      KernelCache kernels(c.b);
      const std::vector<float> got = smooth_2d(values, c.r, c.b, kernels, threads);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got[i]), std::bit_cast<std::uint32_t>(want[i]))
            << "r " << c.r << " b " << c.b << " threads " << threads << " cell " << i;
      }
    }
  }
}

TEST(Smooth2d, ThreadedBandsAgreeBitForBit) {
  std::mt19937 rng(11);
  std::normal_distribution<float> normal(64.0f, 14.0f);
  const std::size_t r = 128;
  std::vector<float> values(r * r, 0.0f);
  for (int i = 0; i < 40000; ++i) {
    const auto x = static_cast<long>(normal(rng)), y = static_cast<long>(normal(rng));
    if (x >= 0 && y >= 0 && x < 128 && y < 128) values[static_cast<std::size_t>(y) * r + x] += 1;
  }
  KernelCache one(50), many(50);
  const std::vector<float> a = smooth_2d(values, r, 50, one, 1);
  const std::vector<float> b = smooth_2d(values, r, 50, many, 8);
  ASSERT_EQ(a.size(), b.size());
  EXPECT_EQ(0, std::memcmp(a.data(), b.data(), a.size() * sizeof(float)));
}

TEST(HistogramSmooth, StoresReusesAndReplaces) {
  auto h = Histogram::create({0, 0, 5, 0, 0, 0, 0, 0, 0}, 3, false);
  ASSERT_TRUE(h);
  auto first = h->smooth(2);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->bandwidth, 2u);
  EXPECT_EQ(first->values.size(), 9u);
  EXPECT_EQ(h->smoothed, first);
  EXPECT_EQ(h->smooth(2), first);  // same bandwidth: the stored result is reused
  auto other = h->smooth(4);
  EXPECT_NE(other, first);
  EXPECT_EQ(h->smoothed, other);
  EXPECT_EQ(first->bandwidth, 2u);  // a caller holding the earlier result keeps it
  EXPECT_EQ(h->values[2], 5.0f);    // raw values untouched
}

TEST(HistogramSmooth, ShapesAndShortUploads) {
  auto zeros = Histogram::create(std::vector<float>(16, 0.0f), 4, false);
  ASSERT_TRUE(zeros);
  auto s = zeros->smooth(3);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->values, std::vector<float>(16, 0.0f));

  // More values than res*res (a compressed upload): the first res*res are smoothed.
  auto longer = Histogram::create({10, 1}, 3, true);
  ASSERT_TRUE(longer);
  auto l = longer->smooth(1);
  ASSERT_TRUE(l);
  EXPECT_EQ(l->values.size(), 9u);

  // Fewer than res*res: left unsmoothed, nothing read past the values.
  auto shorter = Histogram::create({7, 1}, 3, true);
  ASSERT_TRUE(shorter);
  EXPECT_EQ(shorter->smooth(1), nullptr);
  EXPECT_EQ(shorter->smoothed, nullptr);

  auto empty = Histogram::create({}, 0, false);
  ASSERT_TRUE(empty);
  auto e = empty->smooth(5);
  ASSERT_TRUE(e);
  EXPECT_TRUE(e->values.empty());
}

double process_cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A smoothing whose requester left stops instead of running to its end.
// Measured in CPU time: all of the work of a 512 x 512 grid of single events
// at the largest bandwidth costs many CPU-seconds over all threads.
TEST(Smoothing, AStopRaisedWhileItRunsEndsTheWork) {
  Histogram h;
  h.res = 512;
  h.values.assign(std::size_t{512} * 512, 1.0f);
  std::atomic<bool> stop{true};
  double before = process_cpu_seconds();
  EXPECT_EQ(compute_smoothing(h, 208, &stop), nullptr);
  EXPECT_LT(process_cpu_seconds() - before, 0.05) << "raised before it started";

  stop = false;
  before = process_cpu_seconds();
  std::thread raiser([&stop] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
  });
  EXPECT_EQ(compute_smoothing(h, 208, &stop), nullptr);
  raiser.join();
  EXPECT_LT(process_cpu_seconds() - before, 1.5) << "raised while it ran";

  // Unraised, the same call smooths: a small one, to keep the test short.
  Histogram small;
  small.res = 16;
  small.values.assign(256, 1.0f);
  stop = false;
  auto done = compute_smoothing(small, 4, &stop);
  ASSERT_NE(done, nullptr);
  EXPECT_EQ(done->values.size(), 256u);
}

}  // namespace
}  // namespace plotforge::core
