/*
 * Builds and runs the glyph pipeline. create compiles both shaders, makes the globals and a cache
 * texture sized from the brush, and builds a pipeline that draws one four-vertex triangle strip
 * per GlyphInstance. draw_glyphs runs the brush's queue, uploading new glyph bitmaps into the
 * cache texture and replacing that texture with a larger one whenever the brush reports it too
 * small. draw records one pass with the globals at group 0 and the cache at group 1.
 */
#include "pipelines/glyph.hpp"

#include <algorithm>
#include <optional>

#include <shaders/glyph_frag.hpp>
#include <shaders/glyph_vert.hpp>

#include "pipelines/canvas_pass.hpp"
#include "pipelines/gpu_try.hpp"

namespace plotforge::graphics {
namespace {

struct CacheObjects {
  TextureRecord texture;
  gpu::BindGroup group;
};

core::Expected<CacheObjects, GraphicsError> make_cache(gpu::Device& device,
                                                       const gpu::BindGroupLayout& layout,
                                                       std::uint32_t width, std::uint32_t height) {
  // One 8-bit channel per texel holds a glyph's coverage; nearest filtering samples texels exactly
  // as uploaded.
  PF_TRY(texture, create_texture(device, "Texture: Glyph", width, height,
                                 gpu::TextureFormat::R8Unorm, gpu::FilterMode::Nearest));
  // Binding 0 is the view and binding 1 the sampler, matching the entries of the texture layout
  // built in create.
  PF_TRY(
      group,
      check(device.create_bind_group({.label = "Bindgroup: Glyph",
                                      .layout = &layout,
                                      .entries = {{0, &texture.view}, {1, &*texture.sampler}}})));
  return CacheObjects{std::move(texture), std::move(group)};
}

}  // namespace

// Clips each side that crosses the bounds and moves the matching texture edge by the same fraction
// of the quad. Example: pixels 10..20 in x with max bound 16 and texture 0.1..0.2 loses 4 of 10
// pixels, so tex.max_x becomes 0.2 - 0.1*0.4 = 0.16.
GlyphInstance to_instance(const GlyphQuad& quad) {
  Rect px = quad.pixels, tex = quad.texture;
  const Rect& b = quad.bounds;
  const float width = px.max_x - px.min_x, height = px.max_y - px.min_y;
  const float tex_width = tex.max_x - tex.min_x, tex_height = tex.max_y - tex.min_y;
  if (px.max_x > b.max_x) {
    tex.max_x -= tex_width * (px.max_x - b.max_x) / width;
    px.max_x = b.max_x;
  }
  if (px.min_x < b.min_x) {
    tex.min_x += tex_width * (b.min_x - px.min_x) / width;
    px.min_x = b.min_x;
  }
  if (px.max_y > b.max_y) {
    tex.max_y -= tex_height * (px.max_y - b.max_y) / height;
    px.max_y = b.max_y;
  }
  if (px.min_y < b.min_y) {
    tex.min_y += tex_height * (b.min_y - px.min_y) / height;
    px.min_y = b.min_y;
  }
  return {{px.min_x, px.max_y, quad.z},
          {px.max_x, px.min_y},
          {tex.min_x, tex.max_y},
          {tex.max_x, tex.min_y},
          {quad.color[0], quad.color[1], quad.color[2], quad.color[3]}};
}

core::Expected<GlyphPipeline, GraphicsError> GlyphPipeline::create(gpu::Device& device,
                                                                   const GlyphBrush& brush) {
  PF_TRY(vertex, check(device.create_shader_module(
                     {.label = "Shader: Glyph", .spirv = shaders::glyph_vert()})));
  PF_TRY(fragment, check(device.create_shader_module(
                       {.label = "Shader: Glyph", .spirv = shaders::glyph_frag()})));
  PF_TRY(globals, create_globals(device, "Glyph"));
  PF_TRY(
      texture_layout,
      check(device.create_bind_group_layout(
          {.label = "Texture BindGroup Layout: Glyph",
           .entries = {
               {.binding = 0,
                .visibility = gpu::shader_stage::Fragment,
                .type = gpu::TextureBindingLayout{.sample_type = gpu::TextureSampleType::Float}},
               {.binding = 1,
                .visibility = gpu::shader_stage::Fragment,
                .type = gpu::SamplerBindingLayout{.type = gpu::SamplerBindingType::Filtering}}}})));
  // The first cache matches the brush's current cache size, so texture coordinates the brush
  // computes from its own width and height address this texture.
  PF_TRY(cache, make_cache(device, texture_layout, brush.cache_width(), brush.cache_height()));
  PF_TRY(layout, check(device.create_pipeline_layout(
                     {.label = "Pipeline Layout: Glyph",
                      .bind_group_layouts = {&globals.layout, &texture_layout}})));
  // Attribute offsets in floats follow GlyphInstance: 0 left_top (3 floats), 3 right_bottom, 5
  // tex_left_top, 7 tex_right_bottom, 9 color (4 floats), 13 floats or 52 bytes in all; with
  // instance stepping every strip vertex of a glyph reads the same instance.
  const std::uint64_t f = sizeof(float);
  PF_TRY(pipeline,
         check(device.create_render_pipeline(
             {.label = "Pipeline: Glyph",
              .layout = &layout,
              .vertex = {.module = &vertex,
                         .entry_point = "main",
                         .buffers = {{.array_stride = sizeof(GlyphInstance),
                                      .step_mode = gpu::VertexStepMode::Instance,
                                      .attributes = {{gpu::VertexFormat::Float32x3, 0, 0},
                                                     {gpu::VertexFormat::Float32x2, 3 * f, 1},
                                                     {gpu::VertexFormat::Float32x2, 5 * f, 2},
                                                     {gpu::VertexFormat::Float32x2, 7 * f, 3},
                                                     {gpu::VertexFormat::Float32x4, 9 * f, 4}}}}},
              .primitive = {.topology = gpu::PrimitiveTopology::TriangleStrip,
                            .front_face = gpu::FrontFace::Ccw,
                            .cull_mode = gpu::CullMode::None},
              .fragment = canvas_fragment(fragment)})));
  return GlyphPipeline(Objects{std::move(vertex), std::move(fragment), std::move(globals),
                               std::move(texture_layout), std::move(layout), std::move(pipeline)},
                       std::move(cache.texture), std::move(cache.group));
}

core::Expected<void, GraphicsError> GlyphPipeline::create_cache_texture(gpu::Device& device,
                                                                        std::uint32_t width,
                                                                        std::uint32_t height) {
  PF_TRY(cache, make_cache(device, o_.texture_layout, width, height));
  // Assigning releases the old texture and group; both fields change only after make_cache has
  // succeeded.
  cache_ = std::move(cache.texture);
  texture_group_ = std::move(cache.group);
  return {};
}

core::Expected<void, GraphicsError> GlyphPipeline::draw_glyphs(gpu::Device& device,
                                                               gpu::Queue& queue,
                                                               GlyphBrush& brush) {
  const std::uint32_t limit = device.limits().max_texture_dimension_2d;
  for (;;) {
    std::optional<GraphicsError> upload_error;
    std::vector<GlyphInstance> fresh;
    // fresh is local to each attempt, so quads from an attempt that ends in CacheTooSmall never
    // reach instances_.
    ProcessResult result = brush.process_queue(
        [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
            std::span<const std::uint8_t> coverage) {
          // After the first failed upload the rest are skipped, but process_queue still runs to
          // its end.
          if (upload_error) return;
          auto written = queue.write_texture(
              {.texture = &cache_.texture, .origin = {x, y, 0}}, coverage,
              {.offset = 0, .bytes_per_row = w, .rows_per_image = h}, {w, h, 1});
          if (!written) upload_error = gpu_failure(written.error());
        },
        [&](const GlyphQuad& quad) { fresh.push_back(to_instance(quad)); });
    if (upload_error) {
      // Dropping the queue keeps the failed sections from being processed again by the next call.
      brush.clear_queue();
      return core::fail(*upload_error);
    }
    if (std::holds_alternative<Instances>(result)) {
      instances_ = std::move(fresh);
      return {};
    }
    if (std::holds_alternative<Unchanged>(result)) return {};

    const CacheTooSmall& small = std::get<CacheTooSmall>(result);
    // Both sides clamp to the limit when either exceeds it. Example: an 8192x8192 cache on a
    // device limited to 8192 is offered 16384x16384, which clamps back to 8192x8192, no larger
    // than now, so the loop stops with an error.
    std::uint32_t w = small.suggested_width, h = small.suggested_height;
    const std::uint32_t cur_w = brush.cache_width(), cur_h = brush.cache_height();
    if (w > limit || h > limit) w = h = limit;
    // A cache that cannot grow any further would be asked the same question
    // for ever: the labels cannot be drawn.
    if (w <= cur_w && h <= cur_h) {
      brush.clear_queue();
      return core::fail(
          GraphicsError::graphics("Glyph cache full: the labels do not fit a cache of " +
                                  std::to_string(cur_w) + "x" + std::to_string(cur_h) + " texels"));
    }
    // The texture is made first and the brush resized only on success, so a failed creation leaves
    // both at the old size; resize_cache also forgets the last queue, so the next round is not
    // Unchanged.
    PF_TRY_VOID(create_cache_texture(device, w, h));
    brush.resize_cache(w, h);
  }
}

core::Expected<void, GraphicsError> GlyphPipeline::draw(gpu::Device& device, gpu::Queue& queue,
                                                        gpu::CommandEncoder& encoder,
                                                        const Canvas& canvas) {
  PF_TRY_VOID(write_projection(o_.globals, queue, canvas));
  std::optional<gpu::Buffer> vertices;
  // No vertex buffer is made for zero instances, but the pass is still begun and ended, so it is
  // recorded either way.
  if (!instances_.empty()) {
    PF_TRY(buffer, check(device.create_buffer_init(
                       {.label = "Vertex Buffer: Glyphs", .usage = gpu::buffer_usage::Vertex},
                       span_bytes(std::span<const GlyphInstance>(instances_)))));
    vertices = std::move(buffer);
  }
  gpu::RenderPass pass = encoder.begin_render_pass(
      {.label = "Render Pass: Glyphs", .color_attachments = {{.view = &canvas.view}}});
  if (vertices) {
    pass.set_pipeline(o_.pipeline);
    pass.set_vertex_buffer(0, *vertices);
    pass.set_bind_group(0, o_.globals.group);
    pass.set_bind_group(1, texture_group_);
    // Four vertices form one quad as a triangle strip, drawn once per instance.
    pass.draw(4, static_cast<std::uint32_t>(instances_.size()), 0, 0);
  }
  pass.end();
  return {};
}

}  // namespace plotforge::graphics
