/*
 * Builds the compact JSON error body and the reply that carries it.
 */
#include "error_response.hpp"

#include <core/json_writer.hpp>

namespace plotforge::server {

std::string to_json(const ErrorResponse& response) {
  core::JsonWriter w;
  w.begin_object();
  w.key("message");
  w.string(response.message);
  w.key("status");
  w.string(response.status);
  w.end_object();
  return std::move(w).take();
}

Reply error_reply(unsigned status, std::string_view name, std::string_view detail) {
  ErrorResponse body;
  // For example, 404 with "NOT_FOUND" and "x" gives message "NOT_FOUND: x" and status "404 " plus
  // the reason phrase of 404.
  body.message.append(name).append(": ").append(detail);
  body.status = std::to_string(status);
  body.status.append(" ").append(reason_phrase(status));
  return Reply::with_body(status, "application/json", to_json(body));
}

}  // namespace plotforge::server
