// Start-up construction of the render pipelines into the Backend.
#include <memory>

#include "graphics/backend.hpp"
#include "pipelines/geometry.hpp"
#include "pipelines/glyph.hpp"
#include "pipelines/glyph_brush.hpp"
#include "pipelines/gpu_try.hpp"
#include "pipelines/plot.hpp"

namespace plotforge::graphics {

// Fills the Backend's pipelines in turn and returns at the first failure, leaving any members
// already set in place. The glyph brush is built from the fonts before the glyph pipeline, because
// that pipeline is created from the brush.
core::Expected<void, GraphicsError> build_pipelines(Backend& backend) {
  PF_TRY(plot, PlotPipeline::create(backend.device));
  backend.plot_pipeline = std::make_shared<PlotPipeline>(std::move(plot));

  std::vector<std::span<const std::uint8_t>> files;
  // One byte span per font, in the order of backend.fonts.
  for (const Font& font : backend.fonts) files.push_back(font.data);
  auto brush = GlyphBrush::create(std::move(files));
  // GlyphBrush::create's error is not a GPU result, so it is wrapped by hand with
  // GraphicsError::graphics instead of going through PF_TRY.
  if (!brush) return core::fail(GraphicsError::graphics(brush.error()));
  backend.brush = std::make_shared<GlyphBrush>(std::move(*brush));

  PF_TRY(glyph, GlyphPipeline::create(backend.device, *backend.brush));
  backend.glyph_pipeline = std::make_shared<GlyphPipeline>(std::move(glyph));
  PF_TRY(geometry, GeometryPipeline::create(backend.device));
  backend.geometry_pipeline = std::make_shared<GeometryPipeline>(std::move(geometry));
  return {};
}

}  // namespace plotforge::graphics
