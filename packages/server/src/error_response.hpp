// The JSON body of every failed request: {"message": name + ": " + detail,
// "status": "404 Not Found"}, sent with the status code itself.
#pragma once

#include <server/reply.hpp>

#include <string>
#include <string_view>

namespace plotforge::server {

struct ErrorResponse {
  std::string message;
  std::string status;
};

// {"message":...,"status":...}, compact.
[[nodiscard]] std::string to_json(const ErrorResponse& response);

// The error reply of `status`: message `name` + ": " + `detail`, content-type
// application/json, no cache or cross-origin headers.
[[nodiscard]] Reply error_reply(unsigned status, std::string_view name, std::string_view detail);

}  // namespace plotforge::server
