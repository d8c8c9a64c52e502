#include "backend_start.hpp"

#include <graphics/backend.hpp>

namespace plotforge::server {

// GPU start (graphics package): settings from BACKEND, then instance, adapter,
// device, fonts and pipelines; a missing adapter or a refused device ends the
// start-up with the Graphics error.
core::Expected<void, ServerError> start_backend(const Config& config, SharedBackend& backend) {
  graphics::Settings settings = graphics::parse_backend(config.backend);
  auto built = graphics::create_backend(settings);
  if (!built) return core::fail(ServerError::graphics(std::move(built).error()));
  backend = std::make_shared<AsyncMutex<graphics::Backend>>(std::move(*built));
  return {};
}

}  // namespace plotforge::server
