// The plot area metrics that the gate and marker layers draw in, taken from
// a graph: the plot rectangle on the canvas, the graph scale and the plot
// pixels per histogram bin.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include <core/graph_parts.hpp>

#include "vector/element.hpp"

namespace plotforge::vector::detail {

struct PlotFrame {
  float top = 0.0f;  // plot origin on the canvas
  float left = 0.0f;
  float width = 0.0f;  // plot size in pixels (W, H)
  float height = 0.0f;
  float scale = 0.0f;  // the graph scale s
  float bin_x = 0.0f;  // plot pixels per bin (sx, sy)
  float bin_y = 0.0f;
  std::uint32_t divisor = 0;  // bins along each side
};

// p0..p5, the places of the arms of the quadrant gates.
[[nodiscard]] std::array<float, 6> anchor_points(const core::Gate& gate, const PlotFrame& frame);

// The outline of one gate, or none when its type names no shape.
[[nodiscard]] std::optional<Element> gate_element(const core::Gate& gate, const PlotFrame& frame);

// The seeker circle at `point` = (divisor - y, x).
[[nodiscard]] Element marker_element(std::pair<float, float> point, const PlotFrame& frame);

}  // namespace plotforge::vector::detail
