/*
 * Builds default graph styles and layers, and derives a graph's layout from its first layer's
 * size, its scale and whether axes are shown. plot_origin, canvas_size, bin_size and axis_frame
 * each read the size through first_size, so later layers never change the metrics. With no layers,
 * a 256 x 256 side stands in. The axis band is 40 times the scale.
 */
#include <core/graph.hpp>

#include <cmath>

namespace plotforge::core {

GraphStyle GraphStyle::make_default() {
  GraphStyle style;
  style.colours = palette_colours(kDefaultPalette);
  style.contour_levels = 50;
  style.point_colour = pack(parse_colour("blue"));
  return style;
}

PlotLayer PlotLayer::make(SharedHistogram histogram, SharedAxis x_axis, SharedAxis y_axis,
                          std::optional<GraphStyle> style) {
  PlotLayer layer;
  // A given style is taken whole; otherwise the defaults apply: 50 contour levels and blue points.
  layer.style = style ? std::move(*style) : GraphStyle::make_default();
  layer.histogram = std::move(histogram);
  layer.x_axis = std::move(x_axis);
  layer.y_axis = std::move(y_axis);
  return layer;
}

PlotLayer PlotLayer::make_default() {
  // The default layer holds an empty histogram and null axes.
  return make(std::make_shared<LockedHistogram>(Histogram{}), nullptr, nullptr);
}

namespace {

// Only the sizes of the default layer enter the metrics.
constexpr std::uint32_t kDefaultSide = 256;

std::pair<std::uint32_t, std::uint32_t> first_size(const Graph& g) {
  if (g.layers.empty()) return {kDefaultSide, kDefaultSide};
  return {g.layers.front().style.width, g.layers.front().style.height};
}

// The axis band; negative zero when axes are off, which leaves every sum as it is.
float band(const Graph& g) { return g.show_axes ? 40.0f * g.scale : -0.0f; }

float non_negative_quotient(float a, float d) {
  const float q = a / d;
  // 0 / 0 gives NaN, for example a zero width with bin_divisor 0; it is taken as 0. A positive
  // value over 0 stays infinite.
  if (std::isnan(q)) return 0.0f;
  return q < 0.0f ? 0.0f : q;
}

}  // namespace

PlotOrigin Graph::plot_origin() const {
  const auto [w, h] = first_size(*this);
  // Example: at scale 2 with axes shown the band is 80, so the origin is (2, 82).
  const float b = show_axes ? 40.0f * scale : 0.0f;
  return {scale, scale + b, w, h};
}

std::pair<std::uint32_t, std::uint32_t> Graph::plot_size() const { return first_size(*this); }

std::array<float, 4> Graph::bin_size() const {
  const auto [w, h] = first_size(*this);
  const float d = static_cast<float>(bin_divisor);
  const float wf = static_cast<float>(w);
  const float hf = static_cast<float>(h);
  // Width and height over bin_divisor, never negative, followed by 0 and the plot height.
  return {non_negative_quotient(wf, d), non_negative_quotient(hf, d), 0.0f, hf};
}

std::array<float, 3> Graph::canvas_size() const {
  const auto [w, h] = first_size(*this);
  const float margin = 2.0f * scale;
  const float b = band(*this);
  // The margin is one scale on each side, plus the band. For 512 at scale 2 with axes: 4 + 80 +
  // 512 = 596. The third entry is the margin itself.
  return {margin + b + static_cast<float>(w), margin + b + static_cast<float>(h), margin};
}

AxisFrame Graph::axis_frame() const {
  const auto [w, h] = first_size(*this);
  const auto canvas = canvas_size();
  AxisFrame frame;
  frame.colour = "black";
  frame.canvas_width = canvas[0];
  frame.canvas_height = canvas[1];
  frame.plot_width = static_cast<float>(w);
  frame.plot_height = static_cast<float>(h);
  frame.tick_offset = scale;
  // The plot starts past the margin and the axis band, the same offset plot_origin gives.
  frame.left_offset = scale + band(*this);
  frame.top_offset = scale;
  frame.tick_scale = scale;
  frame.axis_line = false;
  return frame;
}

}  // namespace plotforge::core
