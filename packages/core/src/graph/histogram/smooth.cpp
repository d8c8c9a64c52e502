#include "graph/histogram/smooth.hpp"

#include <core/saturate.hpp>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "graph/histogram/bands.hpp"

namespace plotforge::core {

namespace {

// A clone per instruction set, picked by a resolver when the library loads.
// The thread-sanitizer build goes without: the resolver runs before the
// sanitizer's runtime is ready and crashes.
#if defined(PLOTFORGE_NO_TARGET_CLONES)
#define PLOTFORGE_SPREAD_CLONES
#else
#define PLOTFORGE_SPREAD_CLONES [[gnu::target_clones("avx2", "default")]]
#endif

// Only bins with a positive value spread; zero, negative and NaN bins are skipped.
bool spreads(float v) { return v > 0.0f; }

// For each row of [first, last): dst[j] += v * (w[|row - centre|] * full[j]),
// the weight product first, then the value, as the sequential definition has
// it. Without contraction (-ffp-contract=off) the vector clone rounds exactly
// like the scalar code.
PLOTFORGE_SPREAD_CLONES void spread_rows(float* __restrict p, std::size_t stride, std::size_t col,
                                         std::size_t first, std::size_t last, std::size_t centre,
                                         const float* __restrict half, const float* __restrict full,
                                         std::size_t n, float v) {
  for (std::size_t row = first; row < last; ++row) {
    const float wr = half[row > centre ? row - centre : centre - row];
    float* __restrict dst = p + row * stride + col;
    for (std::size_t j = 0; j < n; ++j) dst[j] += v * (wr * full[j]);
  }
}

// For each row of [first, last): dst[j] += v * block[(row - top) * n + j], where
// the block holds the weight products of a small kernel, formed once.
PLOTFORGE_SPREAD_CLONES void spread_block(float* __restrict p, std::size_t stride, std::size_t col,
                                          std::size_t first, std::size_t last, std::size_t top,
                                          const float* __restrict block, std::size_t n, float v) {
  for (std::size_t row = first; row < last; ++row) {
    const float* __restrict weights = block + (row - top) * n;
    float* __restrict dst = p + row * stride + col;
    for (std::size_t j = 0; j < n; ++j) dst[j] += v * weights[j];
  }
}

// Kernels up to this radius keep their whole two-dimensional block of weight
// products (at most 49 x 49 floats), which saves a multiplication per cell.
constexpr std::uint32_t kBlockRadius = 24;

struct Kernel {
  const std::vector<float>* half;  // w[0..h]
  std::vector<float> full;         // w[h..1], w[0], w[1..h]: the row of offsets -h..h
  std::vector<float> block;        // full[i] * full[j] for small radii, else empty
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

namespace {

// Hands out [0, total) in pieces of `piece` to whoever calls each(), until none is left.
class Pieces {
 public:
  Pieces(std::size_t total, std::size_t piece) : total_(total), piece_(piece) {}
  template <class F>
  void each(F&& f) {
    for (;;) {
      const std::size_t begin = next_.fetch_add(piece_);
      if (begin >= total_) return;
      f(begin, std::min(total_, begin + piece_));
    }
  }

 private:
  std::size_t total_, piece_;
  std::atomic<std::size_t> next_{0};
};

constexpr std::int32_t kDirectCounts = 1 << 16;

}  // namespace

std::vector<float> smooth_2d(std::span<const float> values, std::uint32_t res,
                             std::uint32_t bandwidth, KernelCache& kernels, unsigned threads,
                             const std::atomic<bool>* stop) {
  auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  const std::size_t b = bandwidth;
  const std::size_t r = res;
  const std::size_t g = r + 2 * b;
  if (threads == 0) threads = available_threads();
  // Below this many bins the whole job takes well under a millisecond.
  const unsigned workers = r * r * (2 * b + 1) < (1u << 17) ? 1 : threads;

  // 1. The positive bins of every row (so that the spreading, which visits
  //    each source row from several bands, skips the empty ones) and the
  //    distinct counts, found in parallel; the kernels are then built on this
  //    thread, since the cache is not shared.
  std::unique_ptr<std::uint32_t[]> positive_cols(new std::uint32_t[r * r]);
  std::vector<std::uint32_t> positive_count(r, 0);
  std::vector<std::vector<std::uint8_t>> seen_small;
  std::vector<std::vector<std::int32_t>> seen_large;
  std::int32_t largest_small = 0;
  std::mutex seen_mutex;
  {
    Pieces rows(r, std::max<std::size_t>(8, r / (workers * 4 + 1)));
    run_on_threads(workers, [&] {
      std::vector<std::uint8_t> small(kDirectCounts, 0);
      std::vector<std::int32_t> large;
      std::int32_t largest = 0;
      rows.each([&](std::size_t a0, std::size_t a1) {
        for (std::size_t a = a0; a < a1; ++a) {
          std::uint32_t* cols = &positive_cols[a * r];
          std::uint32_t n = 0;
          for (std::size_t c = 0; c < r; ++c) {
            const float v = values[a * r + c];
            if (!spreads(v)) continue;
            cols[n++] = static_cast<std::uint32_t>(c);
            const std::int32_t count = std::max(saturate_cast<std::int32_t>(v), std::int32_t{1});
            if (count < kDirectCounts) {
              small[static_cast<std::size_t>(count)] = 1;
              largest = std::max(largest, count);
            } else {
              large.push_back(count);
            }
          }
          positive_count[a] = n;
        }
      });
      std::lock_guard lock(seen_mutex);
      largest_small = std::max(largest_small, largest);
      seen_small.push_back(std::move(small));
      seen_large.push_back(std::move(large));
    });
  }
  std::vector<Kernel> table;
  std::vector<std::int32_t> direct(kDirectCounts, -1);
  std::unordered_map<std::int32_t, std::int32_t> large_index;
  auto add_kernel = [&](std::int32_t count) {
    const std::vector<float>& half = kernels.kernel_for(count);
    Kernel k{&half, {}, {}, static_cast<std::uint32_t>(half.size() - 1)};
    const std::size_t n = 2 * static_cast<std::size_t>(k.h) + 1;
    k.full.resize(n);
    for (std::size_t o = 0; o <= k.h; ++o) {
      k.full[k.h - o] = half[o];
      k.full[k.h + o] = half[o];
    }
    if (k.h <= kBlockRadius) {
      // The same products spread_rows forms: w[|dr|] * w[|dc|].
      k.block.resize(n * n);
      for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j) k.block[i * n + j] = k.full[i] * k.full[j];
      }
    }
    table.push_back(std::move(k));
    return static_cast<std::int32_t>(table.size() - 1);
  };
  for (std::int32_t count = 1; count <= largest_small; ++count) {
    for (const auto& small : seen_small) {
      if (small[static_cast<std::size_t>(count)]) {
        direct[static_cast<std::size_t>(count)] = add_kernel(count);
        break;
      }
    }
  }
  for (const auto& large : seen_large) {
    for (std::int32_t count : large) {
      if (!large_index.contains(count)) large_index.emplace(count, add_kernel(count));
    }
  }
  auto kernel_of = [&](float v) -> const Kernel& {
    const std::int32_t count = std::max(saturate_cast<std::int32_t>(v), std::int32_t{1});
    const std::int32_t i = count < kDirectCounts ? direct[static_cast<std::size_t>(count)]
                                                 : large_index.find(count)->second;
    return table[static_cast<std::size_t>(i)];
  };

  // 2. Spreading, by bands of output rows [row0, row1): every source bin whose
  //    kernel reaches them, in source order, so each cell sums its
  //    contributions in the defined order however the rows are split. Bands
  //    are small and handed out on demand: events cluster, so equal shares
  //    would leave most threads idle. Each band zeroes its own rows.
  std::unique_ptr<float[]> p(new float[g * g]);
  {
    Pieces bands(g, std::max<std::size_t>(4, g / (static_cast<std::size_t>(workers) * 8)));
    run_on_threads(workers, [&] {
      bands.each([&](std::size_t row0, std::size_t row1) {
        std::fill(&p[row0 * g], &p[row1 * g], 0.0f);
        const std::size_t a0 = row0 > 2 * b ? row0 - 2 * b : 0;
        const std::size_t a1 = std::min(r, row1);  // rows B + a - h < row1 with h <= B
        for (std::size_t a = a0; a < a1; ++a) {
          // One source row costs at most r * (2B + 1)^2 additions: a few
          // milliseconds at the largest sizes.
          if (stopped()) return;
          const std::size_t centre_row = b + a;
          const std::uint32_t* cols = &positive_cols[a * r];
          for (std::uint32_t i = 0; i < positive_count[a]; ++i) {
            const std::size_t c = cols[i];
            const float v = values[a * r + c];
            const Kernel& k = kernel_of(v);
            const std::size_t first = std::max(row0, centre_row - k.h);
            const std::size_t last = std::min(row1, centre_row + k.h + 1);
            if (first >= last) continue;
            const std::size_t col = b + c - k.h;
            if (!k.block.empty()) {
              spread_block(p.get(), g, col, first, last, centre_row - k.h, k.block.data(),
                           k.full.size(), v);
            } else {
              spread_rows(p.get(), g, col, first, last, centre_row, k.half->data(), k.full.data(),
                          k.full.size(), v);
            }
          }
        }
      });
    });
  }

  // 3. Row margins over the full width, outermost first.
  for (std::size_t m = 1; m <= b; ++m) {
    float* to_top = &p[(2 * b - m) * g];
    const float* from_top = &p[(m - 1) * g];
    for (std::size_t c = 0; c < g; ++c) to_top[c] += from_top[c];
    float* to_bottom = &p[(r + m - 1) * g];
    const float* from_bottom = &p[(g - m) * g];
    for (std::size_t c = 0; c < g; ++c) to_bottom[c] += from_bottom[c];
  }

  // 4. Column margins of the bin rows only (the corners reach the bins through
  //    both folds), then the inner block; rows are independent.
  std::vector<float> out(r * r);
  {
    Pieces rows(r, std::max<std::size_t>(8, r / (static_cast<std::size_t>(workers) * 4)));
    run_on_threads(workers, [&] {
      rows.each([&](std::size_t a0, std::size_t a1) {
        for (std::size_t a = a0; a < a1; ++a) {
          float* line = &p[(b + a) * g];
          for (std::size_t m = 1; m <= b; ++m) {
            line[2 * b - m] += line[m - 1];
            line[r + m - 1] += line[g - m];
          }
          std::copy_n(line + b, r, &out[a * r]);
        }
      });
    });
  }
  return out;
}

std::shared_ptr<const Smoothing> compute_smoothing(const Histogram& histogram,
                                                   std::uint32_t bandwidth,
                                                   const std::atomic<bool>* stop) {
  auto stopped = [stop] { return stop && stop->load(std::memory_order_relaxed); };
  if (bandwidth == 0) bandwidth = 1;
  if (stopped()) return nullptr;
  KernelCache kernels(bandwidth);
  std::vector<float> values;
  const std::size_t res = histogram.res;
  if (histogram.values.size() == res) {
    values = smooth_1d(histogram.values, bandwidth, kernels);
  } else if (histogram.values.size() >= res * res) {
    values = smooth_2d(histogram.values, histogram.res, bandwidth, kernels, 0, stop);
  } else {
    return nullptr;
  }
  if (stopped()) return nullptr;
  return std::make_shared<const Smoothing>(
      Smoothing{std::move(values), std::move(kernels), bandwidth});
}

}  // namespace plotforge::core

namespace plotforge::core {

SmoothingCost smoothing_cost(std::uint64_t values, std::uint32_t res, std::uint32_t bandwidth) {
  if (bandwidth == 0) bandwidth = 1;
  const std::uint64_t r = res;
  const std::uint64_t b = bandwidth;
  const std::uint64_t f = sizeof(float);
  if (values == r) return {r * f, (r + 2 * b) * f};
  if (values < r * r) return {};
  const std::uint64_t g = r + 2 * b;
  // The spread grid, the positive columns of every row, the per-thread count
  // marks and the kernel table (at most one kernel of 2B + 1 per count).
  const std::uint64_t marks = std::uint64_t{available_threads()} * (kDirectCounts + 64);
  return {r * r * f, g * g * f + r * r * sizeof(std::uint32_t) + marks + kDirectCounts * 4};
}

}  // namespace plotforge::core
