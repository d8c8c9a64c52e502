// Builds the GPU backend of the full service before anything listens: the
// backend set from Config::backend, adapter, device, fonts and pipelines,
// behind its one-holder lock.
#pragma once

#include "shared.hpp"

#include <server/config.hpp>

namespace plotforge::server {

// Success: `backend` holds the shared, locked backend.
// Error: the Graphics ServerError of a missing adapter or
// a failed device request.
[[nodiscard]] core::Expected<void, ServerError> start_backend(const Config& config,
                                                              SharedBackend& backend);

}  // namespace plotforge::server
