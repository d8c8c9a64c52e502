// Test helper: a pipeline that draws triangles in canvas pixels with a colour
// per vertex (testdata/solid.*), straight alpha blending onto Rgba8Unorm.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <vector>

#include "graphics/gpu/gpu.hpp"
#include "shaders/solid_frag.hpp"
#include "shaders/solid_vert.hpp"

namespace plotforge::graphics::gpu::testing {

// The layout is the position at offset 0 (Float32x2), then the colour at offset 8 (Float32x4),
// with a 24-byte stride.
struct SolidVertex {
  float x, y;
  float r, g, b, a;
};

// Keeps the bind group layout and pipeline layout together with the pipeline that was built from
// them.
struct SolidPipeline {
  BindGroupLayout globals;
  PipelineLayout layout;
  RenderPipeline pipeline;
};

// Views any contiguous container as raw bytes, as element count times element size. For example,
// 16 floats give 64 bytes.
inline std::span<const std::uint8_t> as_bytes(const auto& values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(values[0])};
}

inline std::optional<SolidPipeline> make_solid_pipeline(Device& device) {
  auto vs = device.create_shader_module(
      {.label = "Shader: Solid (vertex)", .spirv = shaders::solid_vert()});
  auto fs = device.create_shader_module(
      {.label = "Shader: Solid (fragment)", .spirv = shaders::solid_frag()});
  // Failed shader or layout creation returns nullopt without a test failure; only a failed
  // pipeline adds one.
  if (!vs || !fs) return std::nullopt;
  auto globals = device.create_bind_group_layout(
      {.label = "Global Bindgroup Layout: Solid",
       .entries = {{.binding = 0,
                    .visibility = shader_stage::Vertex,
                    .type = BufferBindingLayout{.min_binding_size = 64}}}});
  if (!globals) return std::nullopt;
  auto layout = device.create_pipeline_layout(
      {.label = "Pipeline Layout: Solid", .bind_group_layouts = {&*globals}});
  if (!layout) return std::nullopt;
  auto pipeline = device.create_render_pipeline(
      {.label = "Pipeline: Solid",
       .layout = &*layout,
       .vertex = {.module = &*vs,
                  .buffers = {{.array_stride = sizeof(SolidVertex),
                               .attributes = {{VertexFormat::Float32x2, 0, 0},
                                              {VertexFormat::Float32x4, 8, 1}}}}},
       .fragment = FragmentState{.module = &*fs,
                                 .targets = {{.format = TextureFormat::Rgba8Unorm,
                                              .blend = BlendState::alpha_blending()}}}});
  if (!pipeline) {
    ADD_FAILURE() << to_string(pipeline.error());
    return std::nullopt;
  }
  return SolidPipeline{std::move(*globals), std::move(*layout), std::move(*pipeline)};
}

// Records one pass that loads the target and draws the triangles with the
// given projection. Returns false (with a test failure) when a setup call fails.
inline bool draw_solid(Device& device, Queue& queue, const SolidPipeline& solid,
                       CommandEncoder& encoder, const TextureView& target,
                       const std::array<float, 16>& projection,
                       const std::vector<SolidVertex>& vertices) {
  // The projection goes through write_buffer, so it is copied at the next submit, ahead of this
  // encoder's commands.
  auto ubo = device.create_buffer({.label = "Global Buffer: Solid",
                                   .size = 64,
                                   .usage = buffer_usage::Uniform | buffer_usage::CopyDst});
  auto vbo = device.create_buffer_init(
      {.label = "Vertex Buffer: Solid", .usage = buffer_usage::Vertex}, as_bytes(vertices));
  if (!ubo || !vbo) return false;
  // Failed buffer creation or a failed write returns false without a failure of its own.
  if (!queue.write_buffer(*ubo, 0, as_bytes(projection))) return false;
  auto group = device.create_bind_group({.label = "Global Bindgroup: Solid",
                                         .layout = &solid.globals,
                                         .entries = {{0, BufferBinding{.buffer = &*ubo}}}});
  if (!group) {
    ADD_FAILURE() << to_string(group.error());
    return false;
  }
  auto pass = encoder.begin_render_pass(
      {.label = "Render Pass: Solid", .color_attachments = {{.view = &target}}});
  pass.set_pipeline(solid.pipeline);
  pass.set_bind_group(0, *group);
  pass.set_vertex_buffer(0, *vbo);
  // The draw covers every vertex in one draw call, from vertex 0.
  pass.draw(static_cast<std::uint32_t>(vertices.size()));
  pass.end();
  return true;
}

}  // namespace plotforge::graphics::gpu::testing
