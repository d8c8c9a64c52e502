/*
 * Builds the plot pipeline and records one plot pass per layer. create() makes, in order, the
 * shader modules, the shared globals, a layout with two unsigned-integer textures and a properties
 * uniform, the pipeline layout, the render pipeline and a six-vertex quad buffer. draw() writes
 * the plot rectangle as two triangles and builds or reuses a level texture, which layers share
 * until forget_shared_levels() is called. It then creates the colour table, the properties buffer
 * and the bind group for that call and records a pass drawing six vertices. Every GPU step returns
 * its first error early through PF_TRY.
 */
#include "pipelines/plot.hpp"

#include <limits>

#include <shaders/plot_frag.hpp>
#include <shaders/plot_vert.hpp>

#include "pipelines/canvas_pass.hpp"
#include "pipelines/gpu_try.hpp"
#include "pipelines/texture.hpp"
#include "utils/plot.hpp"

namespace plotforge::graphics {

// Each PF_TRY returns at the first failure, and the objects already made are then destroyed as
// they go out of scope.
core::Expected<PlotPipeline, GraphicsError> PlotPipeline::create(gpu::Device& device) {
  PF_TRY(
      vertex,
      check(device.create_shader_module({.label = "Shader: Plot", .spirv = shaders::plot_vert()})));
  PF_TRY(
      fragment,
      check(device.create_shader_module({.label = "Shader: Plot", .spirv = shaders::plot_frag()})));
  PF_TRY(globals, create_globals(device, "Plot"));
  // Binding 0 is the level or count texture and binding 1 is the colour table, both unsigned
  // integers. Binding 2 is PlotProperties, which the vertex stage also reads.
  PF_TRY(plot_layout,
         check(device.create_bind_group_layout(
             {.label = "Plot Bindgroup Layout: Plot",
              .entries = {
                  {.binding = 0,
                   .visibility = gpu::shader_stage::Fragment,
                   .type = gpu::TextureBindingLayout{.sample_type = gpu::TextureSampleType::Uint}},
                  {.binding = 1,
                   .visibility = gpu::shader_stage::Fragment,
                   .type = gpu::TextureBindingLayout{.sample_type = gpu::TextureSampleType::Uint}},
                  // The vertex stage passes the plot type on (shaders/plot.vert).
                  {.binding = 2,
                   .visibility = gpu::shader_stage::Vertex | gpu::shader_stage::Fragment,
                   .type = gpu::BufferBindingLayout{.min_binding_size = sizeof(PlotProperties)}},
              }})));
  // Group 0 is the globals and group 1 is the plot group, which matches the set_bind_group calls
  // in draw().
  PF_TRY(layout, check(device.create_pipeline_layout(
                     {.label = "Pipeline Layout: Plot",
                      .bind_group_layouts = {&globals.layout, &plot_layout}})));
  // The vertex layout follows PlotVertex: a 16-byte stride, the position at offset 0 in location 0
  // and the texture coordinates at offset 8 in location 1.
  PF_TRY(pipeline,
         check(device.create_render_pipeline(
             {.label = "Pipeline: Plot",
              .layout = &layout,
              .vertex = {.module = &vertex,
                         .entry_point = "main",
                         .buffers = {{.array_stride = sizeof(PlotVertex),
                                      .attributes = {{gpu::VertexFormat::Float32x2, 0, 0},
                                                     {gpu::VertexFormat::Float32x2, 8, 1}}}}},
              .primitive = {.topology = gpu::PrimitiveTopology::TriangleList,
                            .front_face = gpu::FrontFace::Ccw,
                            .cull_mode = gpu::CullMode::None},
              .fragment = canvas_fragment(fragment)})));
  // Six vertices make two triangles without an index buffer. The buffer is CopyDst because draw()
  // rewrites it on each call.
  PF_TRY(quad, check(device.create_buffer(
                   {.label = "Vertex Buffer: Plot",
                    .size = 6 * sizeof(PlotVertex),
                    .usage = gpu::buffer_usage::Vertex | gpu::buffer_usage::CopyDst})));
  return PlotPipeline(Objects{std::move(vertex), std::move(fragment), std::move(globals),
                              std::move(plot_layout), std::move(layout), std::move(pipeline),
                              std::move(quad)});
}

// This only records the key. draw() reads key_ for the size of the level texture and the width of
// the colour table.
void PlotPipeline::ensure_layout(std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
  key_ = {width, height, levels};
}

core::Expected<void, GraphicsError> PlotPipeline::draw(const PlotInput& plot, gpu::Device& device,
                                                       gpu::Queue& queue,
                                                       gpu::CommandEncoder& encoder,
                                                       const Canvas& canvas) {
  const std::uint32_t levels = level_count(plot.plot_type, plot.contour_levels);
  const bool univariate = plot.plot_type == static_cast<std::uint8_t>(PlotType::Histogram);
  // A histogram's count texture is res × 1, and every other plot type gets res × res.
  ensure_layout(plot.res, univariate ? 1 : plot.res, levels);

  const float left = plot.left, top = plot.top;
  const float right = left + static_cast<float>(plot.width);
  const float bottom = top + static_cast<float>(plot.height);
  // The vertices are (left, top), (right, top), (right, bottom), then (left, bottom), (left, top),
  // (right, bottom), with texture coordinates running 0 to 1. For example, left 10, top 20, width
  // 100 and height 50 give right 110 and bottom 70. Culling is off, so the winding does not
  // matter.
  const PlotVertex quad[6] = {{{left, top}, {0, 0}},     {{right, top}, {1, 0}},
                              {{right, bottom}, {1, 1}}, {{left, bottom}, {0, 1}},
                              {{left, top}, {0, 0}},     {{right, bottom}, {1, 1}}};

  // The texture data is checked before anything of the pass is created.
  const bool contour = plot.plot_type == static_cast<std::uint8_t>(PlotType::Contour);
  // The offset is 1 only for HeatmapStatistic without smoothing. It goes to level_texture and is
  // part of the sharing key.
  const float offset =
      plot.plot_type == static_cast<std::uint8_t>(PlotType::HeatmapStatistic) && plot.smoothing == 0
          ? 1.0f
          : 0.0f;
  // The contour shader compares levels and reads table entry 0 only, so its
  // levels are not cut to the table.
  const std::uint32_t cut = contour ? std::numeric_limits<std::uint32_t>::max() : levels;
  // The key holds the address and length of the values, not the values themselves. Layers share a
  // texture only when they view the same memory with the same settings.
  const LevelsKey levels_key{plot.values.data(), plot.values.size(), plot.res, levels, cut,
                             plot.scale_by,      offset,             univariate};
  const SharedLevels* shared = nullptr;
  // A key is pushed only when no match exists, so at most one entry matches.
  for (const SharedLevels& s : shared_levels_) {
    if (s.key == levels_key) shared = &s;
  }
  // data starts as an empty success, so the check below passes when the texture is shared and
  // nothing is computed.
  core::Expected<std::vector<std::uint32_t>, std::string> data = std::vector<std::uint32_t>();
  if (!shared) {
    data = univariate ? count_texture(plot.values, plot.res)
                      : level_texture(plot.values, plot.res, offset, levels, cut);
  }
  if (!data) return core::fail(GraphicsError::graphics(data.error()));
  // A shared texture reuses the scale found when it was built. A histogram finds its scale from
  // the counts through bar_scale, and the other types take plot.scale_by as given.
  const std::uint32_t scale_by = shared       ? shared->scale_by
                                 : univariate ? bar_scale(*data, plot.scale_by)
                                              : plot.scale_by;
  // This returns before any buffer is written or any pass is recorded.
  if (univariate && scale_by == 0) return {};  // no counts: no bars
  std::vector<std::uint32_t> table =
      build_color_table(plot.palette, plot.point_colour, table_levels(levels));
  PlotProperties props{};
  props.ty = static_cast<std::uint32_t>(shader_type(plot.plot_type));
  props.contour_levels = plot.contour_levels.value_or(0);
  props.scale_by = scale_by;
  props.physical_dimensions[0] = plot.width;
  props.physical_dimensions[1] = plot.height;

  PF_TRY_VOID(check(queue.write_buffer(o_.quad, 0, as_bytes(quad))));
  PF_TRY_VOID(write_projection(o_.globals, queue, canvas));

  if (!shared) {
    // The width and height come from key_, which ensure_layout set above for this plot.
    PF_TRY(made, create_texture(device, "Histogram Texture: Plot", key_.width, key_.height,
                                gpu::TextureFormat::R32Uint, std::nullopt));
    PF_TRY_VOID(write_texture(made, queue, span_bytes(std::span<const std::uint32_t>(*data))));
    // The CPU copy is released once the texture holds the data.
    data->clear();
    data->shrink_to_fit();
    shared_levels_.push_back({levels_key, std::move(made.texture), std::move(made.view), scale_by});
    // shared is taken from back() after the push because push_back may move the elements.
    shared = &shared_levels_.back();
  }
  const gpu::TextureView& histogram_view = shared->view;
  // The colour table is one row of table_levels(levels) + 1 texels and is made fresh on every
  // draw, unlike the level texture.
  PF_TRY(lookup, create_texture(device, "Color Lookup Texture: Plot", table_levels(key_.levels) + 1,
                                1, gpu::TextureFormat::R32Uint, std::nullopt));
  // The properties buffer and the bind group are also created on every call, so each layer keeps
  // its own properties.
  PF_TRY(properties, check(device.create_buffer(
                         {.label = "Plot Properties Buffer: Plot",
                          .size = sizeof(PlotProperties),
                          .usage = gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst})));
  PF_TRY(group, check(device.create_bind_group(
                    {.label = "Plot Bindgroup: Plot",
                     .layout = &o_.plot_layout,
                     .entries = {{0, &histogram_view},
                                 {1, &lookup.view},
                                 {2, gpu::BufferBinding{.buffer = &properties}}}})));
  PF_TRY_VOID(write_texture(lookup, queue, span_bytes(std::span<const std::uint32_t>(table))));
  PF_TRY_VOID(check(queue.write_buffer(properties, 0, as_bytes(props))));

  gpu::RenderPass pass = encoder.begin_render_pass(
      {.label = "Render Pass: Plot", .color_attachments = {{.view = &canvas.view}}});
  pass.set_pipeline(o_.pipeline);
  pass.set_bind_group(0, o_.globals.group);
  pass.set_bind_group(1, group);
  pass.set_vertex_buffer(0, o_.quad);
  // This draws six vertices as one instance, the two triangles of the quad written above.
  pass.draw(6, 1, 0, 0);
  pass.end();
  return {};
}

}  // namespace plotforge::graphics
