/*
 * Builds the HTTP layer's refusals for a too large body, too large headers and a stalled body
 * through error_reply, each with its status, code and message.
 */
#include "http/service.hpp"

#include "error_response.hpp"

namespace plotforge::server::http {

Reply body_too_large(std::uint64_t limit) {
  return error_reply(413, "PAYLOAD_TOO_LARGE",
                     "Request body larger than " + std::to_string(limit) + " bytes");
}

Reply header_list_too_large() {
  return error_reply(431, "REQUEST_HEADER_FIELDS_TOO_LARGE", "Request headers too large");
}

Reply body_stalled(std::chrono::milliseconds deadline) {
  // The deadline is given in whole milliseconds: 300 s reads "300000 ms".
  return error_reply(408, "REQUEST_TIMEOUT",
                     "Request body stopped arriving for " + std::to_string(deadline.count()) +
                         " ms");
}

}  // namespace plotforge::server::http
