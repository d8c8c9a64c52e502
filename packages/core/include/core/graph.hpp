// The description of one graph image and the layout metrics every drawing
// step takes from it.
//
// A Graph lives for one request: the graph get handler builds it, the renderer,
// the plot pipeline and the vector layers read it. Histograms, axes and gate
// sets are shared records of the object store. The metrics read only the
// styles and the Graph's own fields; none touches a histogram or its lock.
//
// Layout (s = scale, band = 40 * s when axes are shown): the plot sits s from
// the top and s + band from the left; the band holds the vertical axis on the
// left and the horizontal axis below the plot.
#pragma once

#include <core/graph_parts.hpp>
#include <core/histogram.hpp>
#include <core/palette.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plotforge::core {

// Plot types as the graph options carry them.
enum class PlotType : std::uint8_t {
  Pseudocolor = 0,
  HeatmapStatistic = 1,
  DotPlot = 2,
  Histogram = 3,
  Contour = 4,
};

// The drawing settings of one plot; sizes in device pixels.
struct GraphStyle {
  ColourList colours;                           // palette colours
  std::optional<std::uint32_t> contour_levels;  // set for contour plots
  std::uint32_t width = 256;
  std::uint32_t height = 256;
  float scale = 0.0f;              // device pixels per logical pixel
  float plot_offset = 0.0f;        // scale + axis band: the plot's left edge
  std::uint32_t point_colour = 0;  // packed (core/palette.hpp)
  std::uint32_t smoothing = 0;     // bandwidth; 0 draws the raw values
  std::uint8_t plot_type = 0;      // a PlotType

  // Palette 2, 50 contour levels, 256 x 256, point colour "blue", no smoothing,
  // pseudocolour.
  [[nodiscard]] static GraphStyle make_default();
};

using SharedAxis = std::shared_ptr<const AxisScale>;
using SharedGateSet = std::shared_ptr<const GateSet>;

// One plotted histogram.
struct PlotLayer {
  GraphStyle style;
  SharedHistogram histogram;  // the stored histogram, behind its lock
  SharedAxis x_axis;          // may be null
  SharedAxis y_axis;          // may be null
  // The smoothing this request computed for its own bandwidth: the values to
  // draw when style.smoothing is not 0. Another request may re-smooth the
  // stored histogram with another bandwidth before this one draws; this
  // result is unaffected. Null: draw the raw values.
  std::shared_ptr<const Smoothing> smoothed;

  // A layer of `histogram`; no style gives GraphStyle::make_default().
  [[nodiscard]] static PlotLayer make(SharedHistogram histogram, SharedAxis x_axis,
                                      SharedAxis y_axis,
                                      std::optional<GraphStyle> style = std::nullopt);
  // The default style over a new empty histogram (no values, resolution 0).
  [[nodiscard]] static PlotLayer make_default();
};

// Where an axis is drawn.
struct AxisFrame {
  std::string colour;      // tick marks, axis line and labels
  float canvas_width = 0;  // the glyph-drawn labels keep inside the canvas
  float canvas_height = 0;
  float plot_width = 0;    // length of a horizontal axis
  float plot_height = 0;   // length of a vertical axis
  float tick_offset = 0;   // subtracted from tick positions; tick y; axis line thickness
  float left_offset = 0;   // x of the axis group
  float top_offset = 0;    // added below the plot for a horizontal axis
  float tick_scale = 0;    // unit of the tick mark sizes
  bool axis_line = false;  // draw the axis line rectangle
};

struct PlotOrigin {
  float top = 0;
  float left = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const PlotOrigin&, const PlotOrigin&) = default;
};

// The whole image of a graph request.
struct Graph {
  std::vector<PlotLayer> layers;            // drawn in order; the first gives every size
  std::string background_colour = "white";  // a CSS colour text
  SharedGateSet gates;                      // may be null
  SharedAxis x_axis;                        // may be null
  SharedAxis y_axis;                        // may be null
  std::optional<std::pair<float, float>> seeker_point;  // marker (first, second)
  float scale = 2.0f;                                   // device pixels per logical pixel
  std::uint32_t bin_divisor = 256;  // bins per side of the first layer's histogram
  bool show_gates = false;
  bool show_axes = false;

  // (s, s + band, w, h) of layer 0 (the default layer's 256 x 256 when none).
  [[nodiscard]] PlotOrigin plot_origin() const;
  // (w, h) of layer 0.
  [[nodiscard]] std::pair<std::uint32_t, std::uint32_t> plot_size() const;
  // (max(w / d, 0), max(h / d, 0), 0, h) with d the bin divisor; a NaN quotient is 0.
  [[nodiscard]] std::array<float, 4> bin_size() const;
  // (2s + band + w, 2s + band + h, 2s): canvas width, canvas height, total margin.
  [[nodiscard]] std::array<float, 3> canvas_size() const;
  // The frame of both axes: colour "black", the canvas size, the plot size,
  // tick offset s, left offset s + band, top offset s, tick scale s, no axis line.
  [[nodiscard]] AxisFrame axis_frame() const;
};

}  // namespace plotforge::core
