// Binned event counts of one plot, and their adaptive Gaussian smoothing.
//
// A histogram is built once from an upload (plain or run-length encoded) and
// never changes its raw values afterwards. Smoothing computes a new result from
// the raw values and keeps it beside them; the result is shared and immutable,
// so a caller that smoothed can keep drawing its own result even when another
// request re-smooths the same stored histogram with another bandwidth.
//
//   auto h = Histogram::create(std::move(values), res, compressed);  // CoreError on bad input
//   std::shared_ptr<const Smoothing> s = h->smooth(bandwidth);        // under the write lock
#pragma once

#include <core/error.hpp>
#include <core/expected.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <span>
#include <unordered_map>
#include <vector>

namespace plotforge::core {

// The largest number of bins along a side: the renderer's texture limit.
inline constexpr std::uint32_t kMaxHistogramSide = 8192;
// The most values a histogram holds: kMaxHistogramSide^2.
inline constexpr std::uint64_t kMaxHistogramValues =
    std::uint64_t{kMaxHistogramSide} * kMaxHistogramSide;

// The number of values (count, value) pairs expand to, counted as
// decode_run_lengths counts them, saturating at the largest uint64; nothing
// is allocated, so a caller can weigh an upload before expanding it.
[[nodiscard]] std::uint64_t run_length_total(std::span<const float> pairs);

// Expands (count, value) pairs: each count, truncated toward zero (negative and
// NaN counts give 0, huge ones saturate), repeats its value bit for bit.
// Fails with CoreError Histogram "Run-Length Histogram Too Large: {n}" when the
// counts add up to more than kMaxHistogramSide^2 values (n is the saturated
// sum); nothing is allocated then. An odd trailing element is ignored.
[[nodiscard]] Expected<std::vector<float>, CoreError> decode_run_lengths(
    std::span<const float> pairs);

// Half-kernels of the bin counts met during one smoothing, computed at first use.
class KernelCache {
 public:
  explicit KernelCache(std::uint32_t bandwidth) : bandwidth_(bandwidth) {}

  // The half-kernel w[0..h] of bin count x (x >= 1; smaller counts use 1).
  const std::vector<float>& kernel_for(std::int32_t x);

  std::uint32_t bandwidth() const { return bandwidth_; }
  // The heap bytes its kernels hold.
  [[nodiscard]] std::uint64_t heap_bytes() const;

 private:
  std::uint32_t bandwidth_;
  std::unordered_map<std::int32_t, std::vector<float>> kernels_;
};

// The result of one smoothing.
struct Smoothing {
  std::vector<float> values;  // res values (one-parameter) or res*res, row-major
  KernelCache kernels;        // the kernels built for it
  std::uint32_t bandwidth;    // B, at least 1
};

struct Histogram {
  std::vector<float> values;  // res (one-parameter) or res*res (two-parameter) bins, row-major
  std::uint32_t res = 0;      // bins per side
  std::shared_ptr<const Smoothing> smoothed;  // the latest smoothing, if any

  // Checks and expands an upload. Plain: `values` must hold res or res*res
  // numbers; compressed: an even count of (count, value) pairs, whose expanded
  // length is not checked here (the renderer refuses a mismatch).
  // Errors, all CoreError Histogram:
  //   "Invalid Histogram Resolution: {res}"  res above kMaxHistogramSide;
  //   "Invalid Histogram Length: {n}"         wrong plain length or odd pair list;
  //   "Run-Length Histogram Too Large: {n}"  see decode_run_lengths.
  [[nodiscard]] static Expected<Histogram, CoreError> create(std::vector<float> values,
                                                             std::uint32_t res, bool compressed);

  // True when the histogram has one row of bins (values.size() == res).
  bool one_parameter() const { return values.size() == res; }

  // Smooths the raw values with bandwidth B (clamped to at least 1) and keeps
  // the result as `smoothed`, replacing the previous one; when `smoothed`
  // already has bandwidth B it is kept and returned as it is. Returns the
  // result the caller must draw, or null when a two-parameter histogram holds
  // fewer than res*res values (left unsmoothed for the renderer to refuse).
  std::shared_ptr<const Smoothing> smooth(std::uint32_t bandwidth);
};

// Smoothing of the raw values with a fresh kernel cache, without storing the
// result: res values when values.size() == res, else res*res (null when fewer
// values than that). Histogram::smooth uses it.
//
// `stop`, when given, is read before the work starts and at short intervals
// while it runs (every row of source bins); once it reads true the smoothing
// ends early and gives null.
[[nodiscard]] std::shared_ptr<const Smoothing> compute_smoothing(
    const Histogram& histogram, std::uint32_t bandwidth,
    const std::atomic<bool>* stop = nullptr);

// What smoothing a histogram of `values` values and resolution `res` with
// bandwidth B allocates: the result it keeps, and the most it holds besides
// while it runs (its working arrays), in bytes.
struct SmoothingCost {
  std::uint64_t result = 0;
  std::uint64_t working = 0;
};
[[nodiscard]] SmoothingCost smoothing_cost(std::uint64_t values, std::uint32_t res,
                                           std::uint32_t bandwidth);

// A stored histogram with the reader-writer lock that guards its smoothing:
// smoothing takes it for writing, drawing for reading.
struct LockedHistogram {
  explicit LockedHistogram(Histogram h) : histogram(std::move(h)) {}
  mutable std::shared_mutex lock;
  Histogram histogram;
};

using SharedHistogram = std::shared_ptr<LockedHistogram>;

}  // namespace plotforge::core
