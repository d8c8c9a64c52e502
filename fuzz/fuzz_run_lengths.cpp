// Run-length histogram uploads: arbitrary (count, value) floats, then the
// histogram built from them and, when small, smoothed.
#include <core/histogram.hpp>

#include <cstdint>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  std::uint8_t head[4];
  std::memcpy(head, data, 4);
  const std::uint32_t res = head[0] % 40;  // small sides keep smoothing fast
  const std::uint32_t bandwidth = 1 + head[1] % 12;
  const bool compressed = (head[2] & 1) == 0;
  std::vector<float> values((size - 4) / sizeof(float));
  if (!values.empty()) std::memcpy(values.data(), data + 4, values.size() * sizeof(float));

  // Expansions between a million values and the refusal limit are valid but
  // slow to fill under the sanitizers; they add no coverage, so skip them.
  double total = 0;
  for (std::size_t i = 0; i + 1 < values.size(); i += 2) {
    if (values[i] >= 1.0f) total += values[i];  // NaN and negatives count 0
  }
  if (total > (1 << 20) && total <= 8192.0 * 8192.0 + 1) return 0;

  auto decoded = plotforge::core::decode_run_lengths(values);
  if (decoded && decoded->size() > 8192u * 8192u) __builtin_trap();

  auto histogram = plotforge::core::Histogram::create(std::move(values), res, compressed);
  if (!histogram) return 0;
  // Keep each run short: skip smoothing of huge expansions.
  if (histogram->values.size() <= 4096) {
    auto smoothed = histogram->smooth(bandwidth);
    if (smoothed) {
      const std::size_t want = histogram->one_parameter() ? res : std::size_t{res} * res;
      if (smoothed->values.size() != want) __builtin_trap();
    }
  }
  return 0;
}
