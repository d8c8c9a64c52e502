#include "backend_start.hpp"

namespace plotforge::server {

core::Expected<void, ServerError> start_backend(const Config&, SharedBackend& backend) {
  backend.reset();
  return {};
}

}  // namespace plotforge::server
