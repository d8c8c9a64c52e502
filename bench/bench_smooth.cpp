// Times the two-parameter histogram smoothing against a plain, single-threaded
// version of the same algorithm and checks that both agree bit for bit.
//
//   bench_smooth [repeats]   (default 3; the best time of the repeats is shown)
//
// The machine should be otherwise idle: the smoothing spreads over every core.
#include <core/histogram.hpp>
#include <core_testing/plain_smooth.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace {

using plotforge::core::Histogram;
using plotforge::core::testing::plain_smooth_2d;

// Events of a few populations, as a two-parameter cytometry plot has them:
// dense cores, sparse tails, most of the plane empty.
std::vector<float> cytometry_like(std::size_t r, std::size_t events, unsigned seed) {
  std::mt19937 rng(seed);
  struct Population {
    double x, y, sx, sy, share;
  };
  const Population pops[] = {
      {0.30, 0.35, 0.05, 0.06, 0.55},
      {0.65, 0.60, 0.08, 0.05, 0.30},
      {0.50, 0.80, 0.12, 0.10, 0.15},
  };
  std::vector<float> bins(r * r, 0.0f);
  std::uniform_real_distribution<double> pick(0.0, 1.0);
  std::normal_distribution<double> normal(0.0, 1.0);
  for (std::size_t e = 0; e < events; ++e) {
    double u = pick(rng);
    const Population* p = &pops[0];
    for (const Population& q : pops) {
      if (u < q.share) {
        p = &q;
        break;
      }
      u -= q.share;
    }
    const double x = p->x + p->sx * normal(rng), y = p->y + p->sy * normal(rng);
    if (x < 0 || y < 0 || x >= 1 || y >= 1) continue;
    bins[static_cast<std::size_t>(y * r) * r + static_cast<std::size_t>(x * r)] += 1.0f;
  }
  return bins;
}

template <class F>
double best_seconds(int repeats, F&& f) {
  double best = 1e300;
  for (int i = 0; i < repeats; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
  const struct { std::size_t res, events; } sizes[] = {{256, 200000}, {1024, 2000000}};
  const std::uint32_t bandwidths[] = {5, 50, 208};
  bool all_equal = true;
  std::printf("%-6s %-4s %9s %12s %12s %8s %s\n", "res", "B", "positive", "reference s", "smooth s",
              "ratio", "bits");
  for (const auto& s : sizes) {
    const std::vector<float> values = cytometry_like(s.res, s.events, 42);
    std::size_t positive = 0;
    for (float v : values) positive += v > 0;
    auto built = Histogram::create(values, static_cast<std::uint32_t>(s.res), false);
    if (!built) return 2;
    for (std::uint32_t b : bandwidths) {
      std::vector<float> want, got;
      // The reference is slow at large bandwidths: repeat it only when it is quick.
      double ref = best_seconds(1, [&] { want = plain_smooth_2d(values, s.res, b); });
      if (ref < 0.5) {
        ref = std::min(ref,
                       best_seconds(repeats, [&] { want = plain_smooth_2d(values, s.res, b); }));
      }
      const double fast = best_seconds(
          repeats, [&] { got = plotforge::core::compute_smoothing(*built, b)->values; });
      const bool equal = want.size() == got.size() &&
                         std::memcmp(want.data(), got.data(), want.size() * sizeof(float)) == 0;
      all_equal = all_equal && equal;
      std::printf("%-6zu %-4u %9zu %12.4f %12.4f %7.2fx %s\n", s.res, b, positive, ref, fast,
                  ref / fast, equal ? "identical" : "DIFFERENT");
      std::fflush(stdout);
    }
  }
  return all_equal ? 0 : 1;
}
