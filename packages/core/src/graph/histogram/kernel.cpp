#include <core/histogram.hpp>

#include <core/saturate.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace plotforge::core {

namespace {

// The half-kernel of count x for bandwidth b, all in single precision and in
// the order the results are specified in: they must agree bit for bit.
std::vector<float> make_kernel(std::int32_t x, std::uint32_t bandwidth) {
  const float b = static_cast<float>(bandwidth);
  const float s = std::sqrt(static_cast<float>(x));
  const float g = b / std::sqrt(s);
  const float whole = std::floor(g);
  const float radius = g - whole > 0.0f ? whole + 1.0f : whole;
  // x >= 1 keeps the radius within the bandwidth, which is the margin the
  // smoothing reserves; the clamp guards that invariant.
  const std::uint32_t h = std::min(saturate_cast<std::uint32_t>(radius), bandwidth);
  const float k = 2.4f / b;
  const float c = (s * -0.5f) * (k * k);
  std::vector<float> w(static_cast<std::size_t>(h) + 1);
  for (std::uint32_t o = 0; o <= h; ++o) {
    const float of = static_cast<float>(o);
    w[o] = std::exp((c * of) * of);
  }
  const auto hi = static_cast<std::int64_t>(h);
  float sum = 0.0f;
  for (std::int64_t t = -hi; t <= hi; ++t) {
    const float wt = w[static_cast<std::size_t>(std::llabs(t))];
    for (std::int64_t i = -hi; i <= hi; ++i) sum += wt * w[static_cast<std::size_t>(std::llabs(i))];
  }
  const float norm = std::sqrt(sum);
  for (float& v : w) v /= norm;
  return w;
}

}  // namespace

const std::vector<float>& KernelCache::kernel_for(std::int32_t x) {
  // A count below 1 has no finite radius; such bins spread like a single event.
  if (x < 1) x = 1;
  const std::uint32_t bandwidth = bandwidth_ == 0 ? 1 : bandwidth_;
  auto it = kernels_.find(x);
  if (it == kernels_.end()) it = kernels_.emplace(x, make_kernel(x, bandwidth)).first;
  return it->second;
}

}  // namespace plotforge::core

namespace plotforge::core {

std::uint64_t KernelCache::heap_bytes() const {
  // A map node: the pair, the next pointer and the cached hash.
  std::uint64_t n = kernels_.bucket_count() * sizeof(void*);
  for (const auto& [count, kernel] : kernels_) {
    n += sizeof(std::pair<const std::int32_t, std::vector<float>>) + 2 * sizeof(void*) +
         kernel.capacity() * sizeof(float);
  }
  return n;
}

}  // namespace plotforge::core
