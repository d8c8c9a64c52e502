/*
 * Turns a render line refusal into the 503 reply that a graph request gets: a message naming the
 * bound, and a retry-after header with the refusal's seconds.
 */
#include "admission/line_reply.hpp"

#include "error_response.hpp"

#include <string>

namespace plotforge::server {

Reply line_refusal_reply(const LineRefusal& refusal) {
  std::string detail;
  switch (refusal.kind) {
    case LineRefusalKind::Abandoned:
      // An abandoned request's reply reaches nobody, so it gets no body and no retry-after header.
      return Reply::empty(503);
    case LineRefusalKind::Full:
      detail = "The render line is full: " + std::to_string(refusal.bound) +
               " renders are waiting for their turn";
      break;
    case LineRefusalKind::ConnectionFull:
      detail = "This connection has " + std::to_string(refusal.bound) +
               " renders waiting for their turn already";
      break;
    case LineRefusalKind::TooLong:
      // Both expected_wait_ms and the TooLong bound are milliseconds, truncated to whole seconds:
      // a wait of 4,500 ms reads "about 4 s".
      detail = "A render would wait about " + std::to_string(refusal.expected_wait_ms / 1000) +
               " s for its turn, longer than the render line's bound of " +
               std::to_string(refusal.bound / 1000) + " s";
      break;
  }
  Reply reply = error_reply(503, "SERVICE_UNAVAILABLE", detail);
  reply.add_header("retry-after", std::to_string(refusal.retry_after_seconds));
  return reply;
}

}  // namespace plotforge::server
