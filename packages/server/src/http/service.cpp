#include "http/service.hpp"

#include "error_response.hpp"

namespace plotforge::server::http {

Reply body_too_large(std::uint64_t limit) {
  return error_reply(413, "PAYLOAD_TOO_LARGE",
                     "Request body larger than " + std::to_string(limit) + " bytes");
}

}  // namespace plotforge::server::http
