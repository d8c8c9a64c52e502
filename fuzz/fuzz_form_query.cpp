// The form query reader of the chart, series chart, spectral graph and image
// routes over outside bytes; the first byte picks the record.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include <core/query.hpp>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace plotforge::core;
  if (size == 0) return 0;
  const std::string_view query(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      (void)read_form_query<GetChartRequest>(query);
      break;
    case 1:
      (void)read_form_query<GetSeriesChartRequest>(query);
      break;
    case 2:
      (void)read_form_query<GetSpectralGraphRequest>(query);
      break;
    default:
      (void)read_form_query<GetImageRequest>(query);
      break;
  }
  return 0;
}
