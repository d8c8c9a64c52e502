/*
 * Turns an axis value table into drawable SVG. The tick lists from ticks.hpp become marks and
 * labels through add_tick, and render_axis puts them into one transformed group. An axis is made
 * by new_axis and then filled tick by tick. linear_ticks, log_ticks and arctanh_ticks do both
 * steps, and build_axis picks one of them from the graph's scale kind. render_axis takes the Axis
 * by value, moves its marks and labels out, and drops Major labels that would collide.
 */
#include "vector/axis.hpp"

#include <cmath>
#include <utility>

#include "vector/measure_text.hpp"
#include "vector/number.hpp"
#include "vector/shapes.hpp"
#include "vector/ticks.hpp"

namespace plotforge::vector {
namespace {

// Length in pixels handed to the tick rules: the plot side along the axis plus the tick offset,
// e.g. 2 + 512 = 514 for a 512-pixel plot with offset 2.
float axis_length(const Axis& axis) {
  return axis.frame.tick_offset + (axis.vertical ? axis.frame.plot_height : axis.frame.plot_width);
}

TickPlace place_of(const Axis& axis) {
  return TickPlace{axis.values, axis_length(axis), axis.frame.tick_offset, axis.vertical};
}

void add_ticks(Axis& axis, const std::vector<Tick>& ticks) {
  for (const Tick& tick : ticks) add_tick(axis, tick);
}

// The label sits at the mark's x and its transform turns about (x, 0); on a vertical axis
// rotate(-90) undoes the group's rotate(90), so the text keeps its normal orientation.
Element label_element(const Axis& axis, const Tick& tick, float x) {
  Element text("text");
  text.set("font-size", "0.75em");
  text.set("font-family", "Arial");
  text.set("transform-origin", AttributeText().number(x).text(" 0"));
  text.set("transform",
           axis.vertical ? "translate(-2,10) rotate(-90)" : "translate(1,14) rotate(0)");
  text.set("fill", axis.frame.colour);
  text.set("text-anchor", axis.vertical ? "end" : "middle");
  text.set_number("x", x);
  text.set("y", "0.5em");
  text.add_text(tick_label(tick));
  return text;
}

struct Span {
  float lo;
  float hi;
};

// Closed intervals: spans that only touch count as meeting, so two labels exactly one width apart
// still cull each other.
bool meets(Span a, Span b) { return a.lo <= b.hi && b.lo <= a.hi; }

}  // namespace

Axis new_axis(bool vertical, const core::AxisFrame& frame, std::optional<core::TextStyle> style,
              std::vector<double> values) {
  Axis axis;
  axis.frame = frame;
  axis.values = std::move(values);
  axis.style = style.value_or(kDefaultAxisTextStyle);
  axis.vertical = vertical;
  axis.empty = axis.values.empty();
  return axis;
}

Axis linear_ticks(std::vector<double> values, const core::AxisFrame& frame, bool vertical,
                  std::optional<core::TextStyle> style, double minimum, double maximum) {
  Axis axis = new_axis(vertical, frame, style, std::move(values));
  add_ticks(axis, linear_tick_list(place_of(axis), minimum, maximum));
  return axis;
}

Axis log_ticks(std::vector<double> values, const core::AxisFrame& frame, bool vertical,
               std::optional<core::TextStyle> style) {
  Axis axis = new_axis(vertical, frame, style, std::move(values));
  add_ticks(axis, log_tick_list(place_of(axis)));
  return axis;
}

Axis arctanh_ticks(std::vector<double> values, const core::AxisFrame& frame, bool vertical,
                   std::optional<core::TextStyle> style) {
  Axis axis = new_axis(vertical, frame, style, std::move(values));
  add_ticks(axis, arctanh_tick_list(place_of(axis)));
  return axis;
}

std::optional<Axis> build_axis(int orientation, const core::Graph& graph,
                               std::optional<core::TextStyle> style) {
  // No axis when axes are hidden or the graph has no scale for that side; orientation 0 picks x
  // and any other value picks y.
  if (!graph.show_axes) return std::nullopt;
  const core::SharedAxis& scale = orientation == 0 ? graph.x_axis : graph.y_axis;
  if (!scale) return std::nullopt;
  const core::AxisFrame frame = graph.axis_frame();
  const bool vertical = scale->vertical != 0;
  switch (scale->kind) {
    case core::AxisKind::Linear:
      return linear_ticks(scale->values, frame, vertical, style, scale->min, scale->max);
    // Biexponential scales share the logarithmic tick rule.
    case core::AxisKind::Log:
    case core::AxisKind::Biex:
      return log_ticks(scale->values, frame, vertical, style);
    case core::AxisKind::Arctanh:
      return arctanh_ticks(scale->values, frame, vertical, style);
  }
  // Reached only for a kind value outside the listed enumerators.
  return std::nullopt;
}

void add_tick(Axis& axis, const Tick& tick) {
  // Marks are placed in the axis group's frame, shifted back by the tick offset; with scale 2 and
  // offset 2, a Major at position 100 becomes a 4 x 12 rect at x 98, y 2.
  const float c = tick.offset;
  const float s = axis.frame.tick_scale;
  const float x = tick.position - c;
  Element rect = new_rect();
  switch (tick.kind) {
    case TickKind::Major:
      rect = set_rect_size(set_rect_position(std::move(rect), x, c), 2.0f * s, 6.0f * s);
      break;
    case TickKind::Half:
      rect = set_rect_size(set_rect_position(std::move(rect), x, c), 2.0f * s, 4.0f * s);
      break;
    case TickKind::Minor:
      rect = set_rect_size(set_rect_position(std::move(rect), x + 0.5f, c), s, 2.0f * s);
      break;
  }
  rect.set("fill", axis.frame.colour);
  TickElement element{std::move(rect), tick, std::nullopt};
  // Only Major ticks get a label and are recorded in axis.ticks; every tick adds one entry to
  // axis.elements, and render_axis indexes its keep flags by that entry's position.
  if (tick.kind == TickKind::Major) {
    element.label = label_element(axis, tick, x);
    axis.ticks.push_back(tick);
  }
  axis.elements.push_back(std::move(element));
}

core::Expected<Element, VectorError> render_axis(Axis axis) {
  Element group("g");
  const float c = axis.frame.tick_offset;
  // A vertical group is turned a quarter about the left offset; a horizontal one sits under the
  // plot, e.g. translate(82,514) for left offset 82, plot height 512 and top offset 2.
  if (axis.vertical) {
    group.set(
        "transform",
        AttributeText().text("translate(").number(axis.frame.left_offset).text(",0) rotate(90)"));
  } else {
    group.set("transform", AttributeText()
                               .text("translate(")
                               .number(axis.frame.left_offset)
                               .text(",")
                               .number(axis.frame.plot_height + axis.frame.top_offset)
                               .text(")"));
  }
  // The line covers the tick offset before the plot and half an offset past it: width 1.5 * 2 +
  // 512 = 515. Vertical axes start it at -c/2 instead of -c.
  if (axis.frame.axis_line) {
    Element line = new_rect();
    line.set_number("x", axis.vertical ? -0.5f * c : -c);
    line.set_number("height", c);
    line.set_number("width",
                    1.5f * c + (axis.vertical ? axis.frame.plot_height : axis.frame.plot_width));
    line.set("fill", axis.frame.colour);
    group.add(std::move(line));
  }

  // Label culling: each Major label spans its value's plain text measured in
  // Arial at 12 px (width across a horizontal axis, height along a vertical
  // one), centred on its mark.
  struct Placed {
    std::size_t element;
    std::string label;
    float x;
    Span span;
    bool zero;
  };
  std::vector<Placed> placed;
  for (std::size_t i = 0; i < axis.elements.size(); ++i) {
    const Tick& tick = axis.elements[i].tick;
    if (tick.kind != TickKind::Major) continue;
    // The span uses shortest_text(value), not the label shown, so the text "1000" is measured
    // where "1K" is drawn; a measuring failure ends the whole render with that error.
    auto size = measure_text("Arial", shortest_text(tick.value), 12.0f, 12.0f);
    if (!size) return core::fail(size.error());
    float extent = axis.vertical ? size->height : size->width;
    float x = tick.position - tick.offset;
    placed.push_back(
        {i, tick_label(tick), x, {x - extent / 2.0f, x + extent / 2.0f}, tick.value == 0.0});
  }
  std::optional<std::pair<float, float>> zero;  // (x, extent) of the first zero label
  // Only the first zero label sets the clear zone, and its extent is that of "0" in every case.
  for (const Placed& p : placed) {
    if (p.zero) {
      auto size = measure_text("Arial", "0", 12.0f, 12.0f);
      if (!size) return core::fail(size.error());
      zero = std::make_pair(p.x, axis.vertical ? size->height : size->width);
      break;
    }
  }
  std::vector<bool> keep(axis.elements.size(), false);
  for (const Placed& p : placed) {
    // Zero labels are always kept. Any other label is dropped when a label with different text
    // meets its span, which drops both labels of a colliding pair. It is also dropped when its x
    // lies strictly closer to the zero label than the extent of "0". Labels with equal text never
    // cull each other.
    bool kept = p.zero;
    if (!kept) {
      kept = true;
      for (const Placed& other : placed) {
        if (other.label != p.label && meets(p.span, other.span)) {
          kept = false;
          break;
        }
      }
      if (kept && zero && std::fabs(p.x - zero->first) < zero->second) kept = false;
    }
    keep[p.element] = kept;
  }

  // Children go in the order labels, majors, minors; Half marks go in the minors group, and culled
  // labels are not added at all.
  Element labels("g");
  Element majors("g");
  Element minors("g");
  for (std::size_t i = 0; i < axis.elements.size(); ++i) {
    TickElement& element = axis.elements[i];
    if (element.tick.kind == TickKind::Major) {
      if (keep[i] && element.label) labels.add(std::move(*element.label));
      majors.add(std::move(element.rect));
    } else {
      minors.add(std::move(element.rect));
    }
  }
  group.add(std::move(labels)).add(std::move(majors)).add(std::move(minors));
  return group;
}

}  // namespace plotforge::vector
