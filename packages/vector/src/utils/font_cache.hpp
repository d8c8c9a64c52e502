// Counters of the font caches behind measure_text, for tests.
#pragma once

#include <cstdint>

namespace plotforge::vector::detail {

struct FontCacheStats {
  std::uint64_t lookups = 0;  // system font lookups for a family
  std::uint64_t parses = 0;   // font files parsed
};

[[nodiscard]] FontCacheStats font_cache_stats();

// Most families the family cache keeps; the oldest entry goes first beyond it.
inline constexpr std::size_t kFamilyCacheCapacity = 256;

}  // namespace plotforge::vector::detail
