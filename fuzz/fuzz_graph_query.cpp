// The bracket-array graph query reader over outside bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <core/query.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view query(reinterpret_cast<const char*>(data), size);
  auto first = plotforge::core::read_graph_query(query);
  auto second = plotforge::core::read_graph_query(query);
  if (first.has_value() != second.has_value()) std::abort();
  if (first && !(*first == *second) &&
      !(first->pixel_ratio && *first->pixel_ratio != *first->pixel_ratio)) {
    std::abort();
  }
  return 0;
}
