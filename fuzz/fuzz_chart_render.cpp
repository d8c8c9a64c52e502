// Stored chart bodies from outside, drawn with outside display settings: the
// first byte picks the kind (bar, pie, series chart, spectral graph), the
// next four the canvas size and switches, the rest is the JSON body. A body
// that decodes and passes its store check must draw without a crash, as
// well-formed XML, and without a non-finite number.
#include <vector_testing/xml_error.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <charts/bar_chart.hpp>
#include <charts/pie_chart.hpp>
#include <charts/series_chart.hpp>
#include <charts/validate.hpp>
#include <core/requests_decode.hpp>
#include <spectral/spectral_graph.hpp>

// fontconfig keeps a few hundred bytes of its one-time set-up unreachable.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

using namespace plotforge;

void check(const core::Expected<std::string, vector::VectorError>& svg) {
  if (!svg) return;  // no font to measure with: an error reply, not a fault
  if (!vector::testing::xml_error(*svg).empty()) std::abort();
  for (std::string_view bad : {"nan", "inf"}) {
    // Names may hold these letters; numbers are never written so.
    if (svg->find(std::string("=\"") + std::string(bad)) != std::string::npos) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 5) return 0;
  charts::ChartSettings s = charts::default_chart_settings();
  s.width = data[1] * 4u;
  s.height = data[2] * 4u;
  s.show_labels = data[3] & 1;
  s.show_errors = data[3] & 2;
  s.scale_type = (data[3] & 4) ? core::ScaleType::Logarithmic : core::ScaleType::Linear;
  s.ellipsis_style = (data[3] & 8) ? core::EllipsisStyle::Post : core::EllipsisStyle::Pre;
  if (data[3] & 16) s.max.reset();
  if (data[3] & 32) s.max = (data[4] - 128) * 0.5;
  const std::string_view body(reinterpret_cast<const char*>(data) + 5, size - 5);
  switch (data[0] % 4) {
    case 0:
    case 1: {
      auto chart = core::decode_json<core::StoreChartRequest>(body);
      if (!chart) return 0;
      auto valid = charts::validate_matrix(std::move(*chart));
      if (!valid) return 0;
      if (data[0] % 4 == 0) {
        auto model = charts::prepare_bar_chart(*valid);
        if (model) check(charts::render_bar_chart(*model, s));
      } else {
        check(charts::render_pie_chart(charts::prepare_pie_chart(*valid), s));
      }
      break;
    }
    case 2: {
      auto chart = core::decode_json<core::StoreSeriesRequest>(body);
      if (!chart) return 0;
      auto valid = charts::validate_series(std::move(*chart));
      if (valid) check(charts::render_series_chart(charts::prepare_series_chart(*valid), s));
      break;
    }
    default: {
      auto request = core::decode_json<core::StoreSpectralGraphRequest>(body);
      if (!request) return 0;
      auto model = spectral::spectral_graph_from_request(std::move(*request));
      if (model) check(spectral::render_spectral_graph(*model, s));
    }
  }
  return 0;
}
