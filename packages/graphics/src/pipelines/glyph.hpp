// The glyph pipeline: draws the glyph brush's quads, one instance per glyph,
// sampling coverage from the brush's single-channel cache texture.
//
//   auto pipeline = GlyphPipeline::create(device, brush);
//   brush.queue(...);                                   // the labels
//   pipeline->draw_glyphs(device, queue, brush);        // cache updates, instances
//   pipeline->draw(device, queue, encoder, canvas);     // the pass
#pragma once

#include <cstdint>
#include <vector>

#include <core/expected.hpp>

#include "graphics/canvas.hpp"
#include "graphics/error.hpp"
#include "graphics/gpu/gpu.hpp"
#include "pipelines/canvas_pass.hpp"
#include "pipelines/glyph_brush.hpp"
#include "pipelines/texture.hpp"

namespace plotforge::graphics {

// 52 bytes per glyph; y and v of a corner travel together, so the quad stands
// upright under the canvas projection.
struct GlyphInstance {
  float left_top[3];          // min x, max y, z
  float right_bottom[2];      // max x, min y
  float tex_left_top[2];      // min u, max v
  float tex_right_bottom[2];  // max u, min v
  float color[4];
};
static_assert(sizeof(GlyphInstance) == 52);

// A glyph quad clipped to its section's bounds, the texture rectangle cut in
// the same proportion.
[[nodiscard]] GlyphInstance to_instance(const GlyphQuad& quad);

class GlyphPipeline {
 public:
  // Shader modules, the global buffer, layout and group, the cache texture at
  // the brush's cache size with its layout and group, and the render pipeline.
  [[nodiscard]] static core::Expected<GlyphPipeline, GraphicsError> create(gpu::Device& device,
                                                                           const GlyphBrush& brush);

  // A new cache texture and its bind group (the layout stays: its entries do
  // not depend on the size).
  [[nodiscard]] core::Expected<void, GraphicsError> create_cache_texture(gpu::Device& device,
                                                                         std::uint32_t width,
                                                                         std::uint32_t height);

  // Processes the brush's queue: uploads new glyphs, grows the cache while the
  // brush asks for it (up to the device's largest texture side) and keeps the
  // instances to draw; an unchanged queue keeps the previous ones.
  // Errors: Graphics("Glyph cache full: ...") when the labels do not fit a
  // cache of the largest size (the queue is dropped); Graphics with the GPU
  // layer's text.
  [[nodiscard]] core::Expected<void, GraphicsError> draw_glyphs(gpu::Device& device,
                                                                gpu::Queue& queue,
                                                                GlyphBrush& brush);

  // Records the glyph pass with the current instances (none: an empty pass).
  [[nodiscard]] core::Expected<void, GraphicsError> draw(gpu::Device& device, gpu::Queue& queue,
                                                         gpu::CommandEncoder& encoder,
                                                         const Canvas& canvas);

  [[nodiscard]] const std::vector<GlyphInstance>& instances() const { return instances_; }
  [[nodiscard]] const TextureRecord& cache_texture() const { return cache_; }

 private:
  struct Objects {
    gpu::ShaderModule vertex, fragment;
    PipelineGlobals globals;
    gpu::BindGroupLayout texture_layout;
    gpu::PipelineLayout layout;
    gpu::RenderPipeline pipeline;
  };
  GlyphPipeline(Objects objects, TextureRecord cache, gpu::BindGroup group)
      : o_(std::move(objects)), cache_(std::move(cache)), texture_group_(std::move(group)) {}

  Objects o_;
  TextureRecord cache_;
  gpu::BindGroup texture_group_;
  std::vector<GlyphInstance> instances_;
};

}  // namespace plotforge::graphics
