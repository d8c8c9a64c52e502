// The two-parameter histogram smoothing written out plainly, one bin and one
// cell at a time: the oracle the tests and the benchmark hold the banded,
// vectorised version to, bit for bit. Test and benchmark code only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <core/histogram.hpp>

namespace plotforge::core::testing {

// The smoothed r*r bins of `values` (r*r, row-major) at bandwidth `bw`.
inline std::vector<float> plain_smooth_2d(const std::vector<float>& values, std::size_t r,
                                          std::uint32_t bw) {
  KernelCache kernels(bw);
  const std::size_t b = bw, g = r + 2 * b;
  std::vector<float> p(g * g, 0.0f);
  for (std::size_t a = 0; a < r; ++a) {
    for (std::size_t c = 0; c < r; ++c) {
      const float v = values[a * r + c];
      if (!(v > 0.0f)) continue;
      const auto count = static_cast<std::int32_t>(std::min(v, 2.0e9f));
      const std::vector<float>& w = kernels.kernel_for(count);
      const auto h = static_cast<long>(w.size() - 1);
      for (long dr = -h; dr <= h; ++dr) {
        for (long dc = -h; dc <= h; ++dc) {
          p[(b + a + dr) * g + (b + c + dc)] += v * (w[std::labs(dr)] * w[std::labs(dc)]);
        }
      }
    }
  }
  for (std::size_t m = 1; m <= b; ++m) {
    for (std::size_t c = 0; c < g; ++c) {
      p[(2 * b - m) * g + c] += p[(m - 1) * g + c];
      p[(r + m - 1) * g + c] += p[(g - m) * g + c];
    }
  }
  for (std::size_t m = 1; m <= b; ++m) {
    for (std::size_t row = b; row < b + r; ++row) {
      p[row * g + 2 * b - m] += p[row * g + m - 1];
      p[row * g + r + m - 1] += p[row * g + g - m];
    }
  }
  std::vector<float> out(r * r);
  for (std::size_t a = 0; a < r; ++a) {
    for (std::size_t c = 0; c < r; ++c) out[a * r + c] = p[(b + a) * g + b + c];
  }
  return out;
}

}  // namespace plotforge::core::testing
