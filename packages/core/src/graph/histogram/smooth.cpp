#include "graph/histogram/smooth.hpp"

#include <core/saturate.hpp>

#include <algorithm>
#include <atomic>
#include <thread>

namespace plotforge::core {

namespace {

// Every bin is skipped unless its value is a positive number (NaN included).
bool spreads(float v) { return v > 0.0f; }

// dst[j] += v * (wr * full[j]): the weight product first, then the value, as
// the sequential definition has it. Without contraction (-ffp-contract=off)
// the vector clones round exactly like the scalar code.
[[gnu::target_clones("avx2", "default")]] void add_weighted_row(float* __restrict dst,
                                                                const float* __restrict full,
                                                                float wr, float v, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) dst[j] += v * (wr * full[j]);
}

struct Kernel {
  const std::vector<float>* half;  // w[0..h]
  std::vector<float> full;         // w[h..1], w[0], w[1..h]: the row of offsets -h..h
  std::uint32_t h;
};

}  // namespace

std::vector<float> smooth_1d(std::span<const float> values, std::uint32_t bandwidth,
                             KernelCache& kernels) {
  const std::size_t b = bandwidth;
  const std::size_t r = values.size();
  std::vector<float> q(r + 2 * b, 0.0f);
  for (std::size_t k = 0; k < r; ++k) {
    const float v = values[k];
    if (!spreads(v)) continue;
    const std::vector<float>& w = kernels.kernel_for(saturate_cast<std::int32_t>(v));
    const std::size_t h = w.size() - 1;
    const std::size_t i = b + k;
    q[i] += v * w[0];
    for (std::size_t o = 1; o <= h; ++o) {
      const float f = v * w[o];
      q[i - o] += f;
      q[i + o] += f;
    }
  }
  const std::size_t e = b + r;
  for (std::size_t m = 1; m <= b; ++m) {
    q[b + m - 1] += q[b - m];
    q[e - m] += q[e + m - 1];
  }
  return std::vector<float>(q.begin() + static_cast<std::ptrdiff_t>(b),
                            q.begin() + static_cast<std::ptrdiff_t>(b + r));
}

std::vector<float> smooth_2d(std::span<const float> values, std::uint32_t res,
                             std::uint32_t bandwidth, KernelCache& kernels, unsigned threads) {
  const std::size_t b = bandwidth;
  const std::size_t r = res;
  const std::size_t g = r + 2 * b;

  // Kernels first, on this thread: the cache is not shared with the workers.
  std::vector<Kernel> table;
  std::vector<std::int32_t> kernel_of(r * r, -1);
  std::unordered_map<std::int32_t, std::int32_t> index_of_count;
  double work = 0;
  for (std::size_t i = 0; i < r * r; ++i) {
    const float v = values[i];
    if (!spreads(v)) continue;
    const std::int32_t count = std::max(saturate_cast<std::int32_t>(v), std::int32_t{1});
    auto [it, fresh] = index_of_count.emplace(count, static_cast<std::int32_t>(table.size()));
    if (fresh) {
      const std::vector<float>& half = kernels.kernel_for(count);
      Kernel k{&half, {}, static_cast<std::uint32_t>(half.size() - 1)};
      k.full.resize(2 * static_cast<std::size_t>(k.h) + 1);
      for (std::size_t o = 0; o <= k.h; ++o) {
        k.full[k.h - o] = half[o];
        k.full[k.h + o] = half[o];
      }
      table.push_back(std::move(k));
    }
    kernel_of[i] = it->second;
    const double span = 2.0 * table[static_cast<std::size_t>(it->second)].h + 1.0;
    work += span * span;
  }

  std::vector<float> p(g * g, 0.0f);

  // Output rows [row0, row1): every source bin whose kernel reaches them, in
  // source order, so each cell sums its contributions in the defined order no
  // matter how the rows are split between threads.
  auto spread_band = [&](std::size_t row0, std::size_t row1) {
    const std::size_t a0 = row0 > 2 * b ? row0 - 2 * b : 0;
    const std::size_t a1 = std::min(r, row1);  // rows B + a - h < row1 with h <= B
    for (std::size_t a = a0; a < a1; ++a) {
      const std::size_t centre_row = b + a;
      for (std::size_t c = 0; c < r; ++c) {
        const std::int32_t ki = kernel_of[a * r + c];
        if (ki < 0) continue;
        const Kernel& k = table[static_cast<std::size_t>(ki)];
        const std::size_t first = std::max(row0, centre_row - k.h);
        const std::size_t last = std::min(row1, centre_row + k.h + 1);
        if (first >= last) continue;
        const float v = values[a * r + c];
        const std::size_t col = b + c - k.h;
        for (std::size_t row = first; row < last; ++row) {
          const std::size_t dr = row > centre_row ? row - centre_row : centre_row - row;
          add_weighted_row(&p[row * g + col], k.full.data(), (*k.half)[dr], v, k.full.size());
        }
      }
    }
  };

  unsigned workers = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
  if (work < 4.0e6) workers = 1;
  if (workers == 1) {
    spread_band(0, g);
  } else {
    // Small bands handed out on demand: events cluster, so equal row counts
    // would leave most threads idle.
    const std::size_t band = std::max<std::size_t>(4, g / (static_cast<std::size_t>(workers) * 8));
    std::atomic<std::size_t> next{0};
    auto run = [&] {
      for (;;) {
        const std::size_t row0 = next.fetch_add(band);
        if (row0 >= g) return;
        spread_band(row0, std::min(g, row0 + band));
      }
    };
    std::vector<std::jthread> pool;
    pool.reserve(workers - 1);
    for (unsigned t = 1; t < workers; ++t) pool.emplace_back(run);
    run();
  }

  // Row margins over the full width, outermost first; then the column margins
  // of the bin rows only. The corners reach the bins through both folds.
  for (std::size_t m = 1; m <= b; ++m) {
    float* to_top = &p[(2 * b - m) * g];
    const float* from_top = &p[(m - 1) * g];
    for (std::size_t c = 0; c < g; ++c) to_top[c] += from_top[c];
    float* to_bottom = &p[(r + m - 1) * g];
    const float* from_bottom = &p[(g - m) * g];
    for (std::size_t c = 0; c < g; ++c) to_bottom[c] += from_bottom[c];
  }
  for (std::size_t row = b; row < b + r; ++row) {
    float* line = &p[row * g];
    for (std::size_t m = 1; m <= b; ++m) {
      line[2 * b - m] += line[m - 1];
      line[r + m - 1] += line[g - m];
    }
  }

  std::vector<float> out(r * r);
  for (std::size_t a = 0; a < r; ++a) {
    std::copy_n(&p[(b + a) * g + b], r, &out[a * r]);
  }
  return out;
}

std::shared_ptr<const Smoothing> compute_smoothing(const Histogram& histogram,
                                                   std::uint32_t bandwidth) {
  if (bandwidth == 0) bandwidth = 1;
  KernelCache kernels(bandwidth);
  std::vector<float> values;
  const std::size_t res = histogram.res;
  if (histogram.values.size() == res) {
    values = smooth_1d(histogram.values, bandwidth, kernels);
  } else if (histogram.values.size() >= res * res) {
    values = smooth_2d(histogram.values, histogram.res, bandwidth, kernels);
  } else {
    return nullptr;
  }
  return std::make_shared<const Smoothing>(
      Smoothing{std::move(values), std::move(kernels), bandwidth});
}

}  // namespace plotforge::core
