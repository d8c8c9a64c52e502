/*
 * GeometryPipeline draws a vector layer. create builds the vertex and fragment modules, the shared
 * globals as group 0, a three-binding layout as group 1, and one triangle-list pipeline. draw
 * turns the layer into text and tessellates it into primitives, transforms, vertices and indices.
 * It sizes the storage buffers by a power-of-two capacity, uploads them with the projection and
 * clip rectangle, and records an indexed draw in its own pass. Buffers and the bind group are new
 * on every draw; only capacity_ carries over between calls.
 */
#include "pipelines/geometry.hpp"

#include <bit>
#include <optional>

#include <shaders/geometry_frag.hpp>
#include <shaders/geometry_vert.hpp>

#include "pipelines/canvas_pass.hpp"
#include "pipelines/gpu_try.hpp"

namespace plotforge::graphics {

core::Expected<GeometryPipeline, GraphicsError> GeometryPipeline::create(gpu::Device& device) {
  PF_TRY(vertex, check(device.create_shader_module(
                     {.label = "Shader: Geometry", .spirv = shaders::geometry_vert()})));
  PF_TRY(fragment, check(device.create_shader_module(
                       {.label = "Shader: Geometry", .spirv = shaders::geometry_frag()})));
  // Globals labelled with "Geometry", bound as group 0 to match set_bind_group(0, ...) in draw.
  PF_TRY(globals, create_globals(device, "Geometry"));
  // The minimum sizes are one entry each: the buffers of a draw are sized by
  // the capacity, which can then change without a new layout or pipeline.
  PF_TRY(storage_layout,
         check(device.create_bind_group_layout(
             {.label = "Svg Bindgroup Layout: Geometry",
              .entries = {
                  {.binding = 0,
                   .visibility = gpu::shader_stage::Vertex,
                   .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::ReadOnlyStorage,
                                                    .min_binding_size = sizeof(Primitive)}},
                  {.binding = 1,
                   .visibility = gpu::shader_stage::Vertex,
                   .type = gpu::BufferBindingLayout{.type = gpu::BufferBindingType::ReadOnlyStorage,
                                                    .min_binding_size = sizeof(PathTransform)}},
                  {.binding = 2,
                   .visibility = gpu::shader_stage::Fragment,
                   .type = gpu::BufferBindingLayout{.min_binding_size = 16}},
              }})));
  // The order of the layouts fixes the group numbers: globals is 0 and the storage layout is 1, as
  // draw binds them. Binding 2's 16-byte minimum fits the four clip floats.
  PF_TRY(layout, check(device.create_pipeline_layout(
                     {.label = "Pipeline Layout: Geometry",
                      .bind_group_layouts = {&globals.layout, &storage_layout}})));
  // Each vertex is two floats at offset 0 and a Uint32 at offset 8, inside sizeof(GeometryVertex).
  // Culling is off, so winding order never drops a triangle.
  PF_TRY(pipeline,
         check(device.create_render_pipeline(
             {.label = "Pipeline: Geometry",
              .layout = &layout,
              .vertex = {.module = &vertex,
                         .entry_point = "main",
                         .buffers = {{.array_stride = sizeof(GeometryVertex),
                                      .attributes = {{gpu::VertexFormat::Float32x2, 0, 0},
                                                     {gpu::VertexFormat::Uint32, 8, 1}}}}},
              .primitive = {.topology = gpu::PrimitiveTopology::TriangleList,
                            .front_face = gpu::FrontFace::Ccw,
                            .cull_mode = gpu::CullMode::None},
              .fragment = canvas_fragment(fragment)})));
  // The modules, globals and layouts are kept in Objects next to the pipeline built from them.
  return GeometryPipeline(Objects{std::move(vertex), std::move(fragment), std::move(globals),
                                  std::move(storage_layout), std::move(layout),
                                  std::move(pipeline)});
}

// Rounds the count up to a power of two, with a minimum of 1. For example, 0 gives 1, 5 gives 8
// and 8 gives 8. capacity_ is replaced, not grown, so 100 followed by 3 gives 4.
void GeometryPipeline::ensure_capacity(std::size_t primitives) {
  std::size_t wanted = primitives <= 1 ? 1 : std::bit_ceil(primitives);
  // The result is capped at 2^31, the largest power of two that fits in uint32.
  capacity_ = static_cast<std::uint32_t>(std::min<std::size_t>(wanted, 1u << 31));
}

core::Expected<void, GraphicsError> GeometryPipeline::draw(vector::Layer layer, gpu::Device& device,
                                                           gpu::Queue& queue,
                                                           gpu::CommandEncoder& encoder,
                                                           const Canvas& canvas) {
  // The clip rectangle is copied out before the layer is moved away on the next line.
  const float clip[4] = {layer.x, layer.y, layer.right, layer.bottom};
  std::string text = vector::document_to_string(std::move(layer));
  // tessellate_svg's error is passed on unchanged.
  PF_TRY(buffers, tessellate_svg(text));
  // One capacity serves both storage arrays, taken from the larger count: 3 primitives and 5
  // transforms give 8.
  ensure_capacity(std::max(buffers.primitives.size(), buffers.transforms.size()));

  // Widened to 64 bits before multiplying, so capacity × entry size cannot wrap at 32 bits.
  const std::uint64_t capacity = capacity_;
  // Because capacity is at least 1, this buffer is never smaller than one Primitive, the layout's
  // minimum, even for an empty layer.
  PF_TRY(primitives, check(device.create_buffer({.label = "Primitives Buffer: Geometry",
                                                 .size = capacity * sizeof(Primitive),
                                                 .usage = gpu::buffer_usage::Storage |
                                                          gpu::buffer_usage::Vertex |
                                                          gpu::buffer_usage::CopyDst})));
  PF_TRY(transforms, check(device.create_buffer({.label = "Svg Transforms Buffer: Geometry",
                                                 .size = capacity * sizeof(PathTransform),
                                                 .usage = gpu::buffer_usage::Storage |
                                                          gpu::buffer_usage::Vertex |
                                                          gpu::buffer_usage::CopyDst})));
  PF_TRY(clip_buffer, check(device.create_buffer(
                          {.label = "Clip space Buffer: Geometry",
                           .size = 16,
                           .usage = gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst})));
  // The bind group is built fresh over this draw's buffers, in the order of the storage layout's
  // three bindings.
  PF_TRY(group, check(device.create_bind_group(
                    {.label = "Bindgroup: Geometry",
                     .layout = &o_.storage_layout,
                     .entries = {{0, gpu::BufferBinding{.buffer = &primitives}},
                                 {1, gpu::BufferBinding{.buffer = &transforms}},
                                 {2, gpu::BufferBinding{.buffer = &clip_buffer}}}})));
  // The projection is rewritten every draw, so it follows the current canvas size.
  PF_TRY_VOID(write_projection(o_.globals, queue, canvas));
  // Empty arrays are not written, but their buffers stay bound, as the layout needs all three
  // bindings.
  if (!buffers.primitives.empty()) {
    PF_TRY_VOID(check(queue.write_buffer(
        primitives, 0, span_bytes(std::span<const Primitive>(buffers.primitives)))));
  }
  if (!buffers.transforms.empty()) {
    PF_TRY_VOID(check(queue.write_buffer(
        transforms, 0, span_bytes(std::span<const PathTransform>(buffers.transforms)))));
  }
  // The four clip floats, 16 bytes, fill clip_buffer exactly.
  PF_TRY_VOID(check(queue.write_buffer(clip_buffer, 0, as_bytes(clip))));

  std::optional<gpu::Buffer> vertex_buffer, index_buffer;
  // Vertex and index buffers exist only when tessellation gave indices; create_buffer_init sizes
  // each one from its data.
  if (!buffers.indices.empty()) {
    PF_TRY(vb, check(device.create_buffer_init(
                   {.label = "Vertex Buffer: Geometry", .usage = gpu::buffer_usage::Vertex},
                   span_bytes(std::span<const GeometryVertex>(buffers.vertices)))));
    PF_TRY(ib, check(device.create_buffer_init(
                   {.label = "Vertex Indices: Geometry", .usage = gpu::buffer_usage::Index},
                   span_bytes(std::span<const std::uint32_t>(buffers.indices)))));
    vertex_buffer = std::move(vb);
    index_buffer = std::move(ib);
  }

  // The pass is begun whether or not there is anything to draw, so a layer with no indices still
  // records a pass with no draw.
  gpu::RenderPass pass = encoder.begin_render_pass(
      {.label = "Render Pass: Geometry", .color_attachments = {{.view = &canvas.view}}});
  if (vertex_buffer) {
    pass.set_pipeline(o_.pipeline);
    pass.set_bind_group(0, o_.globals.group);
    pass.set_bind_group(1, group);
    pass.set_vertex_buffer(0, *vertex_buffer);
    pass.set_index_buffer(*index_buffer, gpu::IndexFormat::Uint32);
    // One instance, with first index, base vertex and first instance all 0.
    pass.draw_indexed(static_cast<std::uint32_t>(buffers.indices.size()), 1, 0, 0, 0);
  }
  // The pass must be ended before the encoder records anything else; otherwise later encoder
  // commands fail at finish with PassOpen.
  pass.end();
  return {};
}

}  // namespace plotforge::graphics
