/*
 * Renders a graph into RGBA pixel bytes on the GPU, one command encoder per render. render_graph
 * first replaces a lost device through rebuild_backend. It then calls render, which builds a
 * vector document holding the frame and the axes. render draws that document first, then every
 * plot layer, then the gates and the marker, so each pass lands over the one before. Axis labels
 * are laid out early but only queued on the shared glyph brush after all geometry has succeeded;
 * they are drawn last and then read back. After each render, successful or not, render_graph makes
 * the plot pipeline forget its shared levels, and after a failure it also clears the brush queue.
 */
#include <cmath>
#include <limits>
#include <mutex>
#include <shared_mutex>

#include <core/log.hpp>
#include <vector/axis.hpp>
#include <vector/graph_layer.hpp>
#include <vector/layer.hpp>
#include <vector/shapes.hpp>

#include "axis_layer.hpp"
#include "graphics/canvas.hpp"
#include "graphics/render.hpp"
#include "pipelines/geometry.hpp"
#include "pipelines/glyph.hpp"
#include "pipelines/glyph_brush.hpp"
#include "pipelines/gpu_try.hpp"
#include "pipelines/plot.hpp"

namespace plotforge::graphics {
namespace {

// Every log line from this file is written under this target.
constexpr std::string_view kLogTarget = "graphics::render";

// The test !(v > 0) sends zero, negatives and NaN to 0. Values at or above 2^32 saturate at the
// u32 maximum, and anything else truncates toward zero, so 35.9 gives 35.
std::uint32_t truncate_u32(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(v);
}

// Gives 0 when there is no y axis or the axis is not linear. Otherwise it gives the axis maximum
// truncated with the same clamps as truncate_u32, so a max of 1024.0 gives 1024.
std::uint32_t scale_by(const core::SharedAxis& y_axis) {
  if (!y_axis || y_axis->kind != core::AxisKind::Linear) return 0;
  double max = y_axis->max;
  if (!(max > 0.0)) return 0;
  if (max >= 4294967296.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(max);
}

// The frame: its stroke, centred on the rectangle's edge, lies just outside
// the plot area, and its fill is the image's only background.
vector::Element frame_rect(const core::Graph& graph) {
  // The rectangle is moved out by half the stroke, so the centred stroke ends exactly at the
  // plot's edge. With s = 2 and a 32-wide plot at left 2, the rectangle spans 1..35 and its stroke
  // covers pixels 0..1 and 34..35.
  const core::PlotOrigin plot = graph.plot_origin();
  const float s = graph.scale;
  vector::Element rect = vector::new_rect();
  rect = vector::set_rect_position(std::move(rect), plot.left - s / 2, plot.top - s / 2);
  rect = vector::set_rect_size(std::move(rect), static_cast<float>(plot.width) + s,
                               static_cast<float>(plot.height) + s);
  rect = vector::set_rect_stroke(std::move(rect), "black", s, 1.0f);
  return vector::set_rect_fill(std::move(rect), graph.background_colour, 1.0f);
}

// One plot pass, reading the layer's histogram under its read lock.
core::Expected<void, GraphicsError> draw_plot(Backend& backend, const core::PlotLayer& layer,
                                              gpu::CommandEncoder& encoder, const Canvas& canvas) {
  // A layer without a histogram draws nothing and still counts as success.
  if (!layer.histogram) return {};
  // The shared lock is held until return, through the pipeline draw, because values below is a
  // span viewing histogram storage rather than a copy.
  std::shared_lock lock(layer.histogram->lock);
  const core::Histogram& h = layer.histogram->histogram;
  // An empty histogram also draws nothing and succeeds, leaving only the frame's background in the
  // plot area.
  if (h.values.empty()) return {};
  std::span<const float> values = h.values;
  // A nonzero smoothing prefers the layer's own smoothed values, then the histogram's, and falls
  // back to the raw values when neither exists.
  if (layer.style.smoothing != 0) {
    if (layer.smoothed) {
      values = layer.smoothed->values;
    } else if (h.smoothed) {
      values = h.smoothed->values;
    }
  }
  const core::GraphStyle& style = layer.style;
  // The plot's left edge comes from plot_offset and its top from style.scale.
  PlotInput input{.values = values,
                  .res = h.res,
                  .plot_type = style.plot_type,
                  .contour_levels = style.contour_levels,
                  .smoothing = style.smoothing,
                  .palette = style.colours,
                  .point_colour = style.point_colour,
                  .left = style.plot_offset,
                  .top = style.scale,
                  .width = style.width,
                  .height = style.height,
                  .scale_by = scale_by(layer.y_axis)};
  // Any pipeline error goes straight back to render, which stops before later layers.
  return backend.plot_pipeline->draw(input, backend.device, backend.queue, encoder, canvas);
}

core::Expected<std::vector<std::uint8_t>, GraphicsError> render(Backend& backend,
                                                                const core::Graph& graph) {
  // The canvas size is checked before any texture is made, so a zero width (for example 0x32)
  // fails here with a dimension error.
  const auto [width, height] = canvas_pixels(graph);
  PF_TRY_VOID(check_texture_dimensions(backend, width, height));
  PF_TRY(canvas, create_canvas(backend.device, width, height));
  gpu::CommandEncoder encoder = backend.device.create_command_encoder({.label = "Command Encoder"});
  const core::TextStyle style = backend.render_settings.text_style;
  const std::array<float, 3> size = graph.canvas_size();

  // The document takes the unrounded float size, while the canvas texture uses the truncated pixel
  // size.
  vector::Layer main = vector::new_document(std::nullopt, size[0], size[1], graph.scale);
  // Either axis may be absent; every loop below skips an empty one.
  std::optional<vector::Axis> x_axis = vector::build_axis(0, graph, style);
  std::optional<vector::Axis> y_axis = vector::build_axis(1, graph, style);
  std::optional<vector::Layer> gates = vector::gate_layer(graph);
  std::optional<vector::Layer> marker = vector::marker_layer(graph);

  // Labels are laid out before render_axis consumes the axes.
  std::vector<vector::AxisLabel> labels;
  // Labels from both axes, x first, gather into one list that the brush only sees after every
  // geometry pass has succeeded.
  for (std::optional<vector::Axis>* axis : {&x_axis, &y_axis}) {
    if (!*axis) continue;
    std::vector<vector::AxisLabel> kept = layout_axis_labels(**axis, *backend.brush, graph);
    std::move(kept.begin(), kept.end(), std::back_inserter(labels));
  }
  // The root element is taken out of the document, extended and put back. Because the frame goes
  // in first, its background fill sits under the axes.
  vector::Element root = vector::take_document(main);
  root.add(frame_rect(graph));
  for (std::optional<vector::Axis>* axis : {&x_axis, &y_axis}) {
    if (!*axis) continue;
    auto group = vector::render_axis(std::move(**axis));
    // A failing axis aborts the whole render; no labels have been queued on the brush yet.
    if (!group) return core::fail(GraphicsError::graphics(vector::error_text(group.error())));
    root.add(std::move(*group));
  }
  main.document = std::move(root);

  GeometryPipeline& geometry = *backend.geometry_pipeline;
  // The frame and axes are drawn first. The plot layers, gates and marker that follow are painted
  // over them in that order.
  PF_TRY_VOID(geometry.draw(std::move(main), backend.device, backend.queue, encoder, canvas));
  // The first layer whose draw fails ends the render, and later layers are never drawn.
  for (const core::PlotLayer& layer : graph.layers) {
    PF_TRY_VOID(draw_plot(backend, layer, encoder, canvas));
  }
  if (gates)
    PF_TRY_VOID(geometry.draw(std::move(*gates), backend.device, backend.queue, encoder, canvas));
  if (marker)
    PF_TRY_VOID(geometry.draw(std::move(*marker), backend.device, backend.queue, encoder, canvas));

  // Glyphs are queued only now, after every geometry draw has succeeded, so an earlier failure
  // leaves nothing of this render on the brush.
  for (const vector::AxisLabel& label : labels) {
    backend.brush->queue(position_label_glyph(label, *backend.brush));
  }
  labels.clear();
  // draw_glyphs is handed the brush's queued glyphs before draw records them onto this render's
  // encoder, so the text lands above everything else.
  PF_TRY_VOID(backend.glyph_pipeline->draw_glyphs(backend.device, backend.queue, *backend.brush));
  PF_TRY_VOID(backend.glyph_pipeline->draw(backend.device, backend.queue, encoder, canvas));
  // The encoder is moved into read_back, which returns the canvas pixels.
  return read_back(canvas, backend.device, backend.queue, std::move(encoder));
}

}  // namespace

// Each float dimension is truncated, so 36.0 gives 36, and zero or negative sizes give 0, which
// check_texture_dimensions then refuses.
std::pair<std::uint32_t, std::uint32_t> canvas_pixels(const core::Graph& graph) {
  const std::array<float, 3> size = graph.canvas_size();
  return {truncate_u32(size[0]), truncate_u32(size[1])};
}

core::Expected<std::vector<std::uint8_t>, GraphicsError> render_graph(Backend& backend,
                                                                      const core::Graph& graph) {
  // A lost device never comes back: this render gets a new one, or fails
  // and leaves the attempt to the next.
  if (backend.device.is_lost()) {
    // If no new device can be built, the error is returned and nothing is rendered.
    if (auto rebuilt = rebuild_backend(backend); !rebuilt) {
      core::log::error(kLogTarget,
                       "no new GPU device after a device loss: " + debug_string(rebuilt.error()));
      return core::fail(rebuilt.error());
    }
  }
  auto pixels = render(backend, graph);
  // This runs after every render, failed or not, so shared contour levels never carry into the
  // next graph.
  backend.plot_pipeline->forget_shared_levels();
  if (pixels) return pixels;
  // A render that stopped early must not leave its labels for the next one.
  backend.brush->clear_queue();
  // A device lost during this render is only logged here; the check at the top of the next call
  // rebuilds it.
  if (backend.device.is_lost()) {
    core::log::error(kLogTarget, "GPU device lost, the render failed with " +
                                     debug_string(pixels.error()) +
                                     "; the next render builds a new device");
  }
  return pixels;
}

}  // namespace plotforge::graphics
