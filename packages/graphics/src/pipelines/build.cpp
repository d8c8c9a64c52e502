// Start-up construction of the render pipelines into the Backend. The plot,
// glyph and geometry pipelines are added here as they land.
#include "graphics/backend.hpp"

namespace plotforge::graphics {

core::Expected<void, GraphicsError> build_pipelines(Backend&) { return {}; }

}  // namespace plotforge::graphics
