/*
 * Places the text of one axis tick relative to the plot. When axes are shown, a band of 40 pixels
 * times the graph scale lies left of the plot. Horizontal labels go below the plot, and vertical
 * ones go inside that band.
 */
#include "vector/axis_label.hpp"

#include <cmath>

namespace plotforge::vector {

AxisLabel format_tick_label(const Tick& tick, const core::Graph& graph,
                            const core::TextStyle& style, bool vertical) {
  const float s = graph.scale;
  const float band = graph.show_axes ? 40.0f * s : 0.0f;
  const float p = tick.position;
  const float c = tick.offset;
  AxisLabel label;
  label.text = tick_label(tick);
  label.style = style;
  label.scale = s;
  if (!vertical) {
    const auto plot_height = static_cast<float>(graph.plot_origin().height);
    label.x = p - c + band + 2.0f;
    label.y = 2.0f * s + (6.0f * s + plot_height);
    label.h_align = 1;
    label.v_align = 0;
  } else {
    label.x = band - 6.0f * s - 2.0f * s;
    label.y = p - c + 1.0f;
    label.h_align = 2;
    label.v_align = 1;
  }
  constexpr double kEpsilon = 2.220446049250313e-16;
  // A label marks the origin when a power tick has exponent 0 (10⁰), or when a plain value lies
  // within the double machine epsilon of zero.
  label.origin = tick.power != 0 ? tick.exponent == 0 : std::fabs(tick.value) <= kEpsilon;
  return label;
}

}  // namespace plotforge::vector
