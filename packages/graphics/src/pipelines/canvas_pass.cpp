/*
 * Builds the group-0 uniform that canvas pipelines share. It is a 64-byte buffer for one 4x4 float
 * projection, a layout giving the vertex stage a binding of at least that size, and a bind group
 * joining the two. write_projection queues the canvas's orthographic matrix into that buffer, and
 * canvas_fragment supplies the alpha-blended Rgba8Unorm colour target. Every GPU result goes
 * through check, which turns the GPU error into a GraphicsError.
 */
#include "pipelines/canvas_pass.hpp"

#include <array>
#include <string>

#include "pipelines/gpu_try.hpp"

namespace plotforge::graphics {
namespace {

// 16 floats × 4 bytes = 64 bytes, one 4x4 matrix.
constexpr std::uint64_t kProjectionBytes = 16 * sizeof(float);

}  // namespace

core::Expected<PipelineGlobals, GraphicsError> create_globals(gpu::Device& device,
                                                              std::string_view name) {
  // A std::string copy, so the name can be joined to the label prefixes.
  const std::string suffix(name);
  PF_TRY(buffer, check(device.create_buffer(
                     {.label = "Global Buffer: " + suffix,
                      .size = kProjectionBytes,
                      .usage = gpu::buffer_usage::Uniform | gpu::buffer_usage::CopyDst})));
  // The minimum binding size equals the buffer size, so the bind group below passes the size
  // check.
  PF_TRY(layout, check(device.create_bind_group_layout(
                     {.label = "Global Bindgroup Layout: " + suffix,
                      .entries = {{.binding = 0,
                                   .visibility = gpu::shader_stage::Vertex,
                                   .type = gpu::BufferBindingLayout{.min_binding_size =
                                                                        kProjectionBytes}}}})));
  PF_TRY(
      group,
      check(device.create_bind_group({.label = "Global Bindgroup: " + suffix,
                                      .layout = &layout,
                                      .entries = {{0, gpu::BufferBinding{.buffer = &buffer}}}})));
  // The three objects are moved into the result. The bind group refers to buffer and layout, and
  // the result keeps all three together.
  return PipelineGlobals{std::move(buffer), std::move(layout), std::move(group)};
}

core::Expected<void, GraphicsError> write_projection(const PipelineGlobals& globals,
                                                     gpu::Queue& queue, const Canvas& canvas) {
  const std::array<float, 16> projection = ortho_projection(canvas.width, canvas.height);
  // The write is allowed because the buffer was created with CopyDst. It fills the whole 64 bytes
  // from offset 0, and the data reaches the GPU at the next submit.
  return check(queue.write_buffer(globals.buffer, 0, as_bytes(projection)));
}

gpu::FragmentState canvas_fragment(const gpu::ShaderModule& module) {
  // Rgba8Unorm is the canvas format the target must match; a pass on a view of another format
  // fails with FormatMismatch.
  return {.module = &module,
          .entry_point = "main",
          .targets = {{.format = gpu::TextureFormat::Rgba8Unorm,
                       .blend = gpu::BlendState::alpha_blending()}}};
}

}  // namespace plotforge::graphics
