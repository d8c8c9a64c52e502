// The plot pipeline: each plot is one textured rectangle over the plot area;
// the fragment shader reads the plot's integer texture (counts or colour
// levels) and its colour table and decides per pixel what to draw.
//
//   auto pipeline = PlotPipeline::create(device);
//   pipeline->draw(plot, device, queue, encoder, canvas);   // once per plot layer
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include <core/expected.hpp>
#include <core/palette.hpp>

#include "graphics/canvas.hpp"
#include "graphics/error.hpp"
#include "graphics/gpu/gpu.hpp"
#include "pipelines/canvas_pass.hpp"

namespace plotforge::graphics {

// 16 bytes per vertex: position in canvas pixels, then texture coordinates.
struct PlotVertex {
  float position[2];
  float tex_coords[2];
};
static_assert(sizeof(PlotVertex) == 16);

// What one plot pass needs of its layer, read under the histogram's lock by
// the caller and valid for the call.
struct PlotInput {
  std::span<const float> values;  // raw or smoothed bins, row-major
  std::uint32_t res = 0;
  std::uint8_t plot_type = 0;
  std::optional<std::uint32_t> contour_levels;
  std::uint32_t smoothing = 0;
  std::span<const core::Rgba> palette;
  std::uint32_t point_colour = 0;  // packed colour value
  float left = 0.0f, top = 0.0f;   // plot rectangle on the canvas
  std::uint32_t width = 0, height = 0;
  std::uint32_t scale_by =
      0;  // the linear y axis maximum, else 0 (bars scale by the largest count)
};

class PlotPipeline {
 public:
  // Shader modules, the global uniform buffer with its layout and group, the
  // plot layout, the render pipeline and the quad buffer.
  [[nodiscard]] static core::Expected<PlotPipeline, GraphicsError> create(gpu::Device& device);

  // Notes the texture size and level count of the next pass. The layout's
  // entries do not depend on them, so nothing is rebuilt.
  void ensure_layout(std::uint32_t width, std::uint32_t height, std::uint32_t levels);
  struct LayoutKey {
    std::uint32_t width = 256, height = 256, levels = 50;
    friend bool operator==(const LayoutKey&, const LayoutKey&) = default;
  };
  [[nodiscard]] const LayoutKey& layout_key() const { return key_; }

  // Records one plot pass over the canvas (none for a one-parameter histogram
  // without counts, which has no bars). Errors: Graphics with the length
  // message of the plot data, or with the GPU layer's text.
  // Layers of one render that draw the same values the same way (a
  // histogram named twice) share one level texture and its upload.
  [[nodiscard]] core::Expected<void, GraphicsError> draw(const PlotInput& plot, gpu::Device& device,
                                                         gpu::Queue& queue,
                                                         gpu::CommandEncoder& encoder,
                                                         const Canvas& canvas);
  // Ends the sharing of level textures: called once a render is submitted
  // or has failed, while the values the keys point at are still alive.
  void forget_shared_levels() { shared_levels_.clear(); }

 private:
  struct Objects {
    gpu::ShaderModule vertex, fragment;
    PipelineGlobals globals;
    gpu::BindGroupLayout plot_layout;
    gpu::PipelineLayout layout;
    gpu::RenderPipeline pipeline;
    gpu::Buffer quad;
  };
  // The level texture of some values, drawn in this render.
  struct LevelsKey {
    const float* values = nullptr;
    std::size_t count = 0;
    std::uint32_t res = 0, levels = 0, cut = 0, scale_by = 0;
    float offset = 0.0f;
    bool univariate = false;
    friend bool operator==(const LevelsKey&, const LevelsKey&) = default;
  };
  struct SharedLevels {
    LevelsKey key;
    gpu::Texture texture;
    gpu::TextureView view;
    std::uint32_t scale_by = 0;  // the bars' scale found from the counts
  };

  explicit PlotPipeline(Objects objects) : o_(std::move(objects)) {}
  Objects o_;
  LayoutKey key_;
  std::vector<SharedLevels> shared_levels_;
};

}  // namespace plotforge::graphics
