/*
 * Derives the title bands from the title sizes and the label switch, then takes fixed margins and
 * the bands off the canvas to size the plot.
 */
#include "chart_area/metrics.hpp"

#include <cmath>

namespace plotforge::charts {

AreaMetrics chart_metrics(const MetricsInput& in) {
  AreaMetrics m;
  m.width = static_cast<float>(in.width);
  m.height = static_cast<float>(in.height);
  m.x_title_size = in.x_title_size.value_or(30.0f);
  m.y_title_size = in.y_title_size.value_or(30.0f);
  if (in.show_labels) {
    // A band is the title size plus a sixth of it, so the default 30 gives 35.
    m.x_band = m.x_title_size + m.x_title_size / 6.0f;
    m.y_band = m.y_title_size + m.y_title_size / 6.0f;
  }
  if (in.title_space) {
    // A suppressed band is 0 even when labels are shown.
    if (in.title_space->first) m.x_band = 0;
    if (in.title_space->second) m.y_band = 0;
  }
  // The sums are kept in this order so they round as the layout always has.
  m.plot_width = (((m.width - 40.0f) - 20.0f) - m.y_band) - 2.0f;
  if (!in.has_y_axis) m.plot_width += 20.0f;
  m.plot_height = (((m.height - 25.0f) - 8.0f) - m.x_band) - 2.0f;
  // Without an x axis the plot gains 17: 300 - 25 - 8 - 35 - 2 = 230, plus 17 is 247.
  if (!in.has_x_axis) m.plot_height += 17.0f;
  return m;
}

std::int32_t table_length(float side) {
  // The negated comparison also sends NaN to 0.
  if (!(side > 0.0f)) return 0;
  // Sides at or beyond the int32 range clamp to its largest value instead of overflowing the cast.
  if (side >= 2147483647.0f) return 2147483647;
  return static_cast<std::int32_t>(std::trunc(side));
}

}  // namespace plotforge::charts
