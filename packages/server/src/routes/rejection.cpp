/*
 * Maps a merged Rejection to one error reply. A plain not found answers 404 without logging.
 * Otherwise a kept ServerError wins over a body decode error, which wins over a method refusal,
 * and any other mix becomes a 500 that prints the whole rejection. The detail is logged and sent,
 * and a 503 also gets a retry-after header.
 */
#include "routes/rejection.hpp"

#include "admission/work_ledger.hpp"
#include "error_response.hpp"

#include <core/log.hpp>

namespace plotforge::server {

Reply handle_rejection(const Rejection& rejection) {
  unsigned status;
  const char* name;
  std::string detail;
  if (rejection.is_not_found()) {
    return error_reply(404, "NOT_FOUND", "");
  }
  if (const Refusal* r = rejection.find(RefusalKind::Server)) {
    const ServerError& e = *r->error;
    detail = to_string(e);
    // For example, a StoreBudget error gives 413 PAYLOAD_TOO_LARGE with the error's own text as
    // detail; kinds not listed fall to 500.
    switch (e.kind) {
      case ServerErrorKind::Cache:
        status = 404, name = "NOT_FOUND";
        break;
      case ServerErrorKind::Base64:
      case ServerErrorKind::Request:
      case ServerErrorKind::QueryText:
        status = 400, name = "BAD_REQUEST";
        break;
      case ServerErrorKind::StoreBudget:
      case ServerErrorKind::WorkBudget:
        status = 413, name = "PAYLOAD_TOO_LARGE";
        break;
      case ServerErrorKind::WorkBusy:
        status = 503, name = "SERVICE_UNAVAILABLE";
        break;
      default:
        status = 500, name = "INTERNAL_SERVER_ERROR";
    }
  } else if (const Refusal* body = rejection.find(RefusalKind::BodyDeserialize)) {
    status = 400, name = "BAD_REQUEST";
    detail = "Request body deserialize error: " + body->detail;
  } else if (rejection.find(RefusalKind::MethodNotAllowed)) {
    status = 405, name = "METHOD_NOT_ALLOWED";
    detail = "HTTP method not allowed";
  } else {
    status = 500, name = "UNHANDLED_REJECTION";
    detail = "Unhandled Error: " + debug_string(rejection);
  }
  core::log::error("server", detail);
  Reply reply = error_reply(status, name, detail);
  // The work budget had no room within the wait: try again shortly.
  if (status == 503)
    reply.add_header("retry-after", std::to_string(WorkLedger::kRetryAfterSeconds));
  return reply;
}

}  // namespace plotforge::server
