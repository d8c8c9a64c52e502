// The gate outlines and the seeker marker of a graph image, each as an SVG
// layer over the plot area: the root is placed at the plot origin and sized to
// the plot, and gate and marker coordinates (histogram bins) are scaled to plot
// pixels with the graph's bin size. Gate shapes follow the gate's type name,
// compared lower-cased: quad, spiderquad, range, bisector, curlyquad, polygon,
// rectangle and ellipse; any other name draws nothing. A shape whose
// coordinates are not finite (no vertices, a bin divisor of 0) is left out of
// the SVG text.
#pragma once

#include <array>
#include <optional>

#include <core/graph.hpp>

#include "vector/layer.hpp"

namespace plotforge::vector {

// The marker circle at the graph's seeker point; none when it has none.
[[nodiscard]] std::optional<Layer> marker_layer(const core::Graph& graph);

// One outline per gate, in gate order; none when show_gates is off, a layer
// with an empty root when the graph has no gates.
[[nodiscard]] std::optional<Layer> gate_layer(const core::Graph& graph);

// p0..p5, the arms of the quadrant gates: the y of vertex 0, the x of vertices
// 0 and 1, the y of vertex 2, the x of vertex 3 and the y of vertex 4, scaled
// to plot pixels (vertex 0 standing in for a missing one; the plot centre for
// a gate without vertices).
[[nodiscard]] std::array<float, 6> gate_anchor_points(const core::Gate& gate,
                                                      const core::Graph& graph);

}  // namespace plotforge::vector
