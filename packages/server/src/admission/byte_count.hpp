// Byte counts that cannot wrap: estimates saturate at the largest count, and
// a saturated count is said as what it is (more than any budget), never as
// the number 2^64 - 1.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

namespace plotforge::server {

inline constexpr std::uint64_t kUncountedBytes = std::numeric_limits<std::uint64_t>::max();

[[nodiscard]] constexpr std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > kUncountedBytes - b ? kUncountedBytes : a + b;
}

[[nodiscard]] constexpr std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return b != 0 && a > kUncountedBytes / b ? kUncountedBytes : a * b;
}

// "N bytes", or words for a count past what 64 bits hold.
[[nodiscard]] inline std::string bytes_text(std::uint64_t bytes) {
  if (bytes == kUncountedBytes) return "more bytes than can be counted";
  return std::to_string(bytes) + " bytes";
}

}  // namespace plotforge::server
