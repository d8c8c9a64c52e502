// One graph image: frame, axes, plots, gates, marker and axis labels drawn on
// the GPU into a fresh canvas and read back as RGBA bytes.
//
//   auto pixels = render_graph(backend, graph);   // under the Backend lock
//   auto png = encode_png(*pixels, w, h);         // after releasing it
#pragma once

#include <cstdint>
#include <vector>

#include <core/expected.hpp>
#include <core/graph.hpp>

#include "graphics/backend.hpp"
#include "graphics/error.hpp"

namespace plotforge::graphics {

// The canvas size of a graph: the first two numbers of Graph::canvas_size,
// truncated toward zero (negative and NaN give 0, huge values saturate).
[[nodiscard]] std::pair<std::uint32_t, std::uint32_t> canvas_pixels(const core::Graph& graph);

// Draws, in this order: the frame (background fill and black outline) and the
// axis lines and ticks, each plot layer, the gate outlines, the marker and the
// tick labels; every pass loads what is there, so pixels outside the frame
// stay transparent. Takes each plotted histogram's read lock while its plot
// data is built. Success: width x height x 4 bytes (canvas_pixels), rows top
// to bottom, straight RGBA.
// Errors: Graphics for a canvas size of 0 or beyond the device limit (before
// anything is created), a histogram whose length does not match its
// resolution, a fill that cannot be tessellated, a glyph cache that cannot
// hold the labels, the axis labels' text measuring, or a GPU failure; Svg when
// a layer's SVG does not parse; Async when the read-back fails. A device lost
// during the render, or hung past the fence wait bound (30 s), gives the GPU
// layer's DeviceLost text: in Graphics when the submit finds it, in Async when
// the wait does. The Backend stays usable after any of them: a lost device is
// logged at error level and the next render starts by building the Backend
// anew, failing with the start-up error when that build does.
[[nodiscard]] core::Expected<std::vector<std::uint8_t>, GraphicsError> render_graph(
    Backend& backend, const core::Graph& graph);

}  // namespace plotforge::graphics
