// Every store body decoder over outside bytes: the first byte picks the
// record, the rest is the body. Decoding must fail cleanly or give a record
// that survives a second decode of the same bytes unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <core/requests_decode.hpp>

namespace {

using namespace plotforge::core;

template <class T>
void run(std::string_view body) {
  auto first = decode_json<T>(body);
  auto second = decode_json<T>(body);
  if (first.has_value() != second.has_value()) std::abort();
  if (first && !(*first == *second)) std::abort();
  if (!first && first.error().offset > body.size()) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view body(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 6) {
    case 0:
      run<StoreGraphRequest>(body);
      break;
    case 1:
      run<StoreChartRequest>(body);
      break;
    case 2:
      run<StoreSeriesRequest>(body);
      break;
    case 3:
      run<StoreSpectralGraphRequest>(body);
      break;
    case 4:
      run<StoreImagesRequest>(body);
      break;
    default:
      run<Transform>(body);
      break;
  }
  return 0;
}
