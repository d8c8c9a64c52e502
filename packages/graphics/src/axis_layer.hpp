// Tick labels of graph images, drawn as glyphs: each axis's Major ticks become
// labels, measured with the glyph brush; labels that would collide with their
// neighbours are dropped before they are queued.
#pragma once

#include <vector>

#include <core/graph.hpp>
#include <vector/axis.hpp>
#include <vector/axis_label.hpp>

#include "pipelines/glyph_brush.hpp"

namespace plotforge::graphics {

// The text section of a label: its font slot, its pixel scale (the font's
// ascent-to-descent extent at font size x graph scale per em), opaque black,
// placed at its anchor with its alignment.
[[nodiscard]] Section position_label_glyph(const vector::AxisLabel& label, const GlyphBrush& brush);

// The labels of `axis` to draw, in axis order. The last label is moved back
// inside the canvas when it overhangs the far edge; then a label is kept when
// it keeps clear of the neighbours it is compared with (its direct neighbours
// when an odd number of places from the "0" label, else those two places
// away, the canvas edges standing in past the ends). The origin label is
// always kept.
[[nodiscard]] std::vector<vector::AxisLabel> layout_axis_labels(const vector::Axis& axis,
                                                                GlyphBrush& brush,
                                                                const core::Graph& graph);

// The same rule over boxes already measured (exposed for tests): which of
// `boxes` (one per label, in axis order) to keep.
[[nodiscard]] std::vector<bool> retained_labels(const std::vector<Rect>& boxes,
                                                const std::vector<bool>& origin,
                                                std::size_t zero_index, bool vertical, float width,
                                                float height);

}  // namespace plotforge::graphics
