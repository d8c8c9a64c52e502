// The one- and two-parameter smoothing passes behind Histogram::smooth.
#pragma once

#include <core/histogram.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace plotforge::core {

// One row of bins smoothed, its margins folded back onto the edge bins.
[[nodiscard]] std::vector<float> smooth_1d(std::span<const float> values, std::uint32_t bandwidth,
                                           KernelCache& kernels);

// The first res*res values (row-major) smoothed; `values` must hold at least that many.
// `threads` 0 picks the machine's core count; small jobs run on the calling thread.
// A raised `stop` ends the spreading at the next row of source bins; the
// result is then incomplete and the caller drops it.
[[nodiscard]] std::vector<float> smooth_2d(std::span<const float> values, std::uint32_t res,
                                           std::uint32_t bandwidth, KernelCache& kernels,
                                           unsigned threads = 0,
                                           const std::atomic<bool>* stop = nullptr);

}  // namespace plotforge::core
