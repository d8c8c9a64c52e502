// Axes of graphs and charts: ticks placed on an axis value table, one
// tick-mark rectangle per tick and an SVG label per Major tick, rendered as one
// SVG group.
//
//   std::optional<Axis> axis = build_axis(0, graph, std::nullopt);  // graphs
//   Axis axis = linear_ticks(values, frame, vertical, style, min, max);  // charts
//   auto group = render_axis(std::move(*axis));  // Element, or the text-measuring error
//
// The Major ticks stay readable in `Axis::ticks` for the glyph pass, which
// draws the labels of graph images (see <vector/axis_label.hpp>).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <core/expected.hpp>
#include <core/graph.hpp>
#include <core/text_style.hpp>

#include "vector/element.hpp"
#include "vector/error.hpp"
#include "vector/tick.hpp"

namespace plotforge::vector {

// The style of glyph-drawn labels when an axis is given none: size 11.2, light, Fira Sans.
inline constexpr core::TextStyle kDefaultAxisTextStyle{11.2f, 1, 1};

// One tick as drawn: its mark, the tick itself and, for a Major tick, its label.
struct TickElement {
  Element rect;
  Tick tick;
  std::optional<Element> label;
};

struct Axis {
  core::AxisFrame frame;              // where it is drawn, and in which colour
  std::vector<TickElement> elements;  // every tick, in the order added
  std::vector<Tick> ticks;            // the Major ticks, in the order added
  std::vector<double> values;         // the axis value table
  core::TextStyle style = kDefaultAxisTextStyle;
  bool vertical = false;  // runs down the left side of the plot
  bool empty = false;     // the value table is empty
};

// The axis `orientation` (0 x, 1 y) of a graph with its ticks; none unless the
// graph shows axes and has that axis. The vertical flag is the stored axis's
// own. Linear scales tick from their min to their max, logarithmic and
// biexponential ones by decades, arctanh ones at ±0.9, ±0.99, ±0.999 and 0.
[[nodiscard]] std::optional<Axis> build_axis(int orientation, const core::Graph& graph,
                                             std::optional<core::TextStyle> style);

// An axis with no ticks yet. The axis keeps `values` (a chart's table holds
// an entry per plot pixel: moved in, not copied).
[[nodiscard]] Axis new_axis(bool vertical, const core::AxisFrame& frame,
                            std::optional<core::TextStyle> style, std::vector<double> values);

// An axis with linear ticks between `minimum` and `maximum`.
[[nodiscard]] Axis linear_ticks(std::vector<double> values, const core::AxisFrame& frame,
                                bool vertical, std::optional<core::TextStyle> style, double minimum,
                                double maximum);

// An axis with decade ticks (logarithmic and biexponential tables alike).
[[nodiscard]] Axis log_ticks(std::vector<double> values, const core::AxisFrame& frame,
                             bool vertical, std::optional<core::TextStyle> style);

// An axis with the arctanh ticks.
[[nodiscard]] Axis arctanh_ticks(std::vector<double> values, const core::AxisFrame& frame,
                                 bool vertical, std::optional<core::TextStyle> style);

// Builds the mark (and the label of a Major tick) and appends the tick.
void add_tick(Axis& axis, const Tick& tick);

// The axis as one "g": translated below the plot (horizontal) or turned down
// its left side (vertical); the axis line when the frame asks for it; then a
// group of the labels that do not collide, one of the Major marks and one of
// the Half and Minor marks. Labels are measured in "Arial" at 12 pixels.
// Success: the group. Error: the text-measuring error when the default font is
// needed and missing.
[[nodiscard]] core::Expected<Element, VectorError> render_axis(Axis axis);

}  // namespace plotforge::vector
