// The geometry pipeline: an SVG layer is written as text, read back into
// paths, tessellated into one indexed triangle list and drawn in one draw.
// Each vertex names its primitive (one per fill or stroke), whose colour and
// path transform the vertex shader looks up in storage buffers; fragments
// outside the layer's rectangle are discarded.
//
//   auto pipeline = GeometryPipeline::create(device);
//   pipeline->draw(std::move(layer), device, queue, encoder, canvas);
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include <core/expected.hpp>
#include <vector/layer.hpp>

#include "graphics/canvas.hpp"
#include "graphics/error.hpp"
#include "graphics/gpu/gpu.hpp"
#include "pipelines/canvas_pass.hpp"

namespace plotforge::graphics {

struct GeometryVertex {
  float position[2];      // SVG user units, before the path's transform
  std::uint32_t prim_id;  // index of its Primitive
};
static_assert(sizeof(GeometryVertex) == 12);

struct Primitive {
  std::uint32_t transform;  // index of its PathTransform
  std::uint32_t color;      // red in the most significant byte, alpha in the least
  std::uint32_t pad[2];
};
static_assert(sizeof(Primitive) == 16);

// (x, y) -> (a·x + c·y + e, b·x + d·y + f), then two zeros.
struct PathTransform {
  float m[6];
  float pad[2];
};
static_assert(sizeof(PathTransform) == 32);

struct GeometryBuffers {
  std::vector<GeometryVertex> vertices;
  std::vector<std::uint32_t> indices;  // three per triangle
  std::vector<Primitive> primitives;
  std::vector<PathTransform> transforms;
};

// The triangles of an SVG document. Fills use the even-odd rule (whatever the
// document says) with tolerance 0.1; strokes their width, cap and join with
// miter limit 4 and tolerance 0.1, without dashes. A transform is stored again
// only when it differs from the previous path's.
// Errors: Svg with the reader's message when the text does not parse;
// Graphics("Error during tesselation!") when a fill cannot be tessellated.
[[nodiscard]] core::Expected<GeometryBuffers, GraphicsError> tessellate_svg(std::string_view text);

class GeometryPipeline {
 public:
  [[nodiscard]] static core::Expected<GeometryPipeline, GraphicsError> create(gpu::Device& device);

  // Capacity for `primitives`: the smallest power of two at least that (1
  // for 0 or 1). The per-draw storage buffers have exactly this many entries.
  void ensure_capacity(std::size_t primitives);
  [[nodiscard]] std::uint32_t capacity() const { return capacity_; }

  // Records the layer's geometry pass over the canvas; the layer is consumed.
  // Errors: those of tessellate_svg, and Graphics with the GPU layer's text.
  [[nodiscard]] core::Expected<void, GraphicsError> draw(vector::Layer layer, gpu::Device& device,
                                                         gpu::Queue& queue,
                                                         gpu::CommandEncoder& encoder,
                                                         const Canvas& canvas);

 private:
  struct Objects {
    gpu::ShaderModule vertex, fragment;
    PipelineGlobals globals;
    gpu::BindGroupLayout storage_layout;
    gpu::PipelineLayout layout;
    gpu::RenderPipeline pipeline;
  };
  explicit GeometryPipeline(Objects objects) : o_(std::move(objects)) {}
  Objects o_;
  std::uint32_t capacity_ = 512;
};

}  // namespace plotforge::graphics
