/*
 * Derives a bar chart's horizontal layout in whole pixels from the plot width and the group count;
 * render_bar_chart calls bar_slots once and passes its result to the position helpers.
 */
#include "bar_chart/slots.hpp"

#include <algorithm>
#include <cmath>

namespace plotforge::charts {

BarSlots bar_slots(float plot_width, std::size_t groups) {
  BarSlots s;
  std::int64_t whole = 0;
  if (plot_width > 0.0f) {
    // Non-positive and NaN widths give 0; widths from 9e15 up are held there so the cast to 64
    // bits stays in range.
    whole = plot_width >= 9.0e15f ? std::int64_t{9'000'000'000'000'000}
                                  : static_cast<std::int64_t>(std::trunc(plot_width));
  }
  s.slot = groups == 0 ? 0 : whole / static_cast<std::int64_t>(groups);
  s.gap = std::max<std::int64_t>(s.slot / 4, 1);
  s.group_width = std::max<std::int64_t>(s.slot - s.gap, 1);
  return s;
}

float group_x(const BarSlots& s, std::size_t i) {
  const auto ii = static_cast<std::int64_t>(i);
  // For slot 33, gap 8 and group width 25, group 1 starts at 25 + (8 + 4) = 37.
  const float bracket = static_cast<float>(ii * s.gap + s.gap / 2);
  return static_cast<float>(s.group_width) * static_cast<float>(ii) + bracket;
}

float bar_width(const BarSlots& s, std::size_t m) {
  return static_cast<float>(s.group_width) / static_cast<float>(m);
}

float bar_x(float gx, float bw, std::size_t j) {
  const float jf = static_cast<float>(j);
  return gx + bw * jf + (bw / 10.0f) * jf;
}

std::int64_t group_label_x(const BarSlots& s, std::size_t i) {
  return static_cast<std::int64_t>(i) * s.slot + s.slot / 2;
}

}  // namespace plotforge::charts
