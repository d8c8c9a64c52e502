/*
 * Turns chart queries into chart settings: each starts from the charts' defaults, every field the
 * query gives replaces its default, and sides are capped to kMaxChartSide where the chart has
 * axes.
 */
#include "requests/chart_settings.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace plotforge::server {
namespace {

// A chart with axes allocates per pixel of its sides (see kMaxChartSide).
std::uint32_t side(const std::optional<std::uint32_t>& asked, std::uint32_t fallback) {
  // E.g. an asked width of 4,000,000,000 becomes kMaxChartSide; an absent one keeps the fallback,
  // which is capped too.
  return std::min(asked.value_or(fallback), charts::kMaxChartSide);
}

// The fields that the chart and series chart queries share.
template <class Query>
void apply_display(charts::ChartSettings& s, const Query& q, bool has_axes) {
  // Pie charts skip the cap, so their sides are exactly what the query or the defaults give.
  s.width = has_axes ? side(q.width, s.width) : q.width.value_or(s.width);
  s.height = has_axes ? side(q.height, s.height) : q.height.value_or(s.height);
  if (q.show_labels) s.show_labels = *q.show_labels;
  if (q.show_errors) s.show_errors = *q.show_errors;
  if (q.label_color) s.label_color = *q.label_color;
  if (q.font_family) s.font_family = *q.font_family;
  if (q.ellipsis_style) s.ellipsis_style = *q.ellipsis_style;
  if (q.scale_type) s.scale_type = *q.scale_type;
}

}  // namespace

charts::ChartSettings chart_settings(const core::GetChartRequest& q) {
  charts::ChartSettings s = charts::default_chart_settings();
  apply_display(s, q, q.chart_type != core::ChartType::Pie);
  // Assigned even when unset, so a query without max clears the default instead of keeping it.
  s.max = q.max;
  return s;
}

charts::ChartSettings series_chart_settings(const core::GetSeriesChartRequest& q) {
  charts::ChartSettings s = charts::default_chart_settings();
  apply_display(s, q, true);
  if (q.annotation_color) s.annotation_color = *q.annotation_color;
  // Series charts never carry a max, whatever the defaults hold.
  s.max.reset();
  return s;
}

charts::ChartSettings spectral_graph_settings(const core::GetSpectralGraphRequest& q) {
  charts::ChartSettings s = charts::default_chart_settings();
  s.width = side(q.width, s.width);
  s.height = side(q.height, s.height);
  return s;
}

}  // namespace plotforge::server
