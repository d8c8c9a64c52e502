/*
 * Builds the SVG layers drawn over a graph's plot: the seeker marker and the gate outlines. Each
 * entry point first reduces the graph to a PlotFrame, then opens a document placed at the plot
 * origin and sized to the plot. The shape builders in detail read only that frame, so nothing else
 * is shared between calls.
 */
#include "vector/graph_layer.hpp"

#include "graph/plot_frame.hpp"

namespace plotforge::vector {
namespace {

// Only the first two of the four bin sizes are used, as the x and y pixels per bin.
detail::PlotFrame plot_frame(const core::Graph& graph) {
  core::PlotOrigin origin = graph.plot_origin();
  std::array<float, 4> bins = graph.bin_size();
  return detail::PlotFrame{origin.top,
                           origin.left,
                           static_cast<float>(origin.width),
                           static_cast<float>(origin.height),
                           graph.scale,
                           bins[0],
                           bins[1],
                           graph.bin_divisor};
}

Layer plot_layer(const detail::PlotFrame& frame) {
  return new_document(Origin{frame.top, frame.left}, frame.width, frame.height, frame.scale);
}

}  // namespace

std::optional<Layer> marker_layer(const core::Graph& graph) {
  if (!graph.seeker_point) return std::nullopt;
  detail::PlotFrame frame = plot_frame(graph);
  Layer layer = plot_layer(frame);
  layer.document->add(detail::marker_element(*graph.seeker_point, frame));
  return layer;
}

std::optional<Layer> gate_layer(const core::Graph& graph) {
  // Hidden gates yield no layer at all, while shown gates with no gate set yield an empty layer.
  if (!graph.show_gates) return std::nullopt;
  detail::PlotFrame frame = plot_frame(graph);
  Layer layer = plot_layer(frame);
  if (graph.gates) {
    for (const core::Gate& gate : graph.gates->gates) {
      // A gate whose type names no shape is skipped. Every other gate is appended in set order,
      // including gates whose geometry is not drawable.
      if (auto element = detail::gate_element(gate, frame))
        layer.document->add(std::move(*element));
    }
  }
  return layer;
}

std::array<float, 6> gate_anchor_points(const core::Gate& gate, const core::Graph& graph) {
  return detail::anchor_points(gate, plot_frame(graph));
}

}  // namespace plotforge::vector
