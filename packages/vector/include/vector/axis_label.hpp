// One tick label handed to the glyph pass that draws the labels of graph images.
#pragma once

#include <cstdint>
#include <string>

#include <core/graph.hpp>
#include <core/text_style.hpp>

#include "vector/tick.hpp"

namespace plotforge::vector {

struct AxisLabel {
  std::string text;          // tick_label of the tick
  core::TextStyle style;     // the axis's style
  float y = 0.0f;            // canvas y of the anchor point, pixels
  float x = 0.0f;            // canvas x of the anchor point
  float scale = 0.0f;        // the graph scale
  bool origin = false;       // the label at the origin of its axis (10⁰, or a plain 0)
  std::uint8_t h_align = 0;  // 1 centre (x axis), 2 right (y axis)
  std::uint8_t v_align = 0;  // 0 top (x axis), 1 centre (y axis)
};

// The label of a Major tick of a graph axis: on the x axis centred below the
// end of its mark, on the y axis right-aligned left of its mark.
[[nodiscard]] AxisLabel format_tick_label(const Tick& tick, const core::Graph& graph,
                                          const core::TextStyle& style, bool vertical);

}  // namespace plotforge::vector
