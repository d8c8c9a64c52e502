/*
 * Builds histograms from flat value lists. create checks the resolution and the length; compressed
 * input is read as (count, value) pairs and expanded by decode_run_lengths. Its saturating
 * run_length_total refuses oversized totals before any allocation. smooth keeps one smoothing
 * result per histogram and recomputes it only when the bandwidth changes.
 */
#include <core/histogram.hpp>

#include <core/saturate.hpp>

#include <limits>
#include <string>

namespace plotforge::core {

std::uint64_t run_length_total(std::span<const float> pairs) {
  std::uint64_t total = 0;
  // An odd trailing element has no partner and is ignored.
  const std::size_t n_pairs = pairs.size() / 2;
  for (std::size_t i = 0; i < n_pairs; ++i) {
    // NaN and negative counts become 0 and huge ones clamp; 2.9 counts as 2.
    const auto count = saturate_cast<std::uint64_t>(pairs[2 * i]);
    // Stops at the 64-bit maximum instead of wrapping, so 1e30 reports 18446744073709551615.
    total = count > std::numeric_limits<std::uint64_t>::max() - total
                ? std::numeric_limits<std::uint64_t>::max()
                : total + count;
  }
  return total;
}

Expected<std::vector<float>, CoreError> decode_run_lengths(std::span<const float> pairs) {
  // Sum first, saturating, so a count of 1e30 is refused before any allocation.
  const std::uint64_t total = run_length_total(pairs);
  const std::size_t n_pairs = pairs.size() / 2;
  // The limit is inclusive: a total equal to kMaxHistogramValues is still decoded.
  if (total > kMaxHistogramValues) {
    return fail(CoreError::histogram("Run-Length Histogram Too Large: " + std::to_string(total)));
  }
  std::vector<float> out;
  out.reserve(static_cast<std::size_t>(total));
  for (std::size_t i = 0; i < n_pairs; ++i) {
    const auto count = saturate_cast<std::uint64_t>(pairs[2 * i]);
    // Each value is copied bit for bit, so -0.0 and NaN survive.
    out.insert(out.end(), static_cast<std::size_t>(count), pairs[2 * i + 1]);
  }
  return out;
}

Expected<Histogram, CoreError> Histogram::create(std::vector<float> values, std::uint32_t res,
                                                 bool compressed) {
  if (res > kMaxHistogramSide) {
    return fail(CoreError::histogram("Invalid Histogram Resolution: " + std::to_string(res)));
  }
  const std::uint64_t n = values.size();
  const std::uint64_t side = res;
  // The side is held in 64 bits so that res squared cannot wrap. Compressed input need only have
  // an even length; its decoded size is not checked against res.
  const bool accepted = compressed ? n % 2 == 0 : (n == side || n == side * side);
  if (!accepted) {
    return fail(CoreError::histogram("Invalid Histogram Length: " + std::to_string(n)));
  }
  Histogram h;
  h.res = res;
  if (compressed) {
    auto decoded = decode_run_lengths(values);
    if (!decoded) return fail(std::move(decoded).error());
    h.values = std::move(*decoded);
  } else {
    h.values = std::move(values);
  }
  return h;
}

std::shared_ptr<const Smoothing> Histogram::smooth(std::uint32_t bandwidth) {
  // A bandwidth of 0 is treated as 1, so both share one cached result.
  if (bandwidth == 0) bandwidth = 1;
  // A matching bandwidth returns the cached result. Otherwise the cache is replaced, and older
  // shared pointers stay valid for their holders.
  if (smoothed && smoothed->bandwidth == bandwidth) return smoothed;
  // compute_smoothing returns null when the length is neither res nor at least res squared. That
  // null is stored, and the next call computes again.
  std::shared_ptr<const Smoothing> result = compute_smoothing(*this, bandwidth);
  smoothed = result;
  return result;
}

}  // namespace plotforge::core
