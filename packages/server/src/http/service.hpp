// What the HTTP layer needs from the rest of the service: one call that maps
// a whole request to a reply (the route tree, refusals already answered), and
// the limits it enforces while reading.
#pragma once

#include <server/reply.hpp>

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace plotforge::server::http {

using Service = std::function<boost::asio::awaitable<Reply>(Request)>;

// The id of a new connection for Request::connection: unique over the
// process, never 0.
[[nodiscard]] inline std::uint64_t next_connection_id() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

class BodyBudget;

struct Limits {
  std::uint64_t max_body_bytes = std::uint64_t{1} << 30;
  // Shared by every connection; null: bodies in flight are not bounded together.
  std::shared_ptr<BodyBudget> body_budget;
  // Also the size that the decoded header list of an HTTP/2 stream may reach.
  std::uint32_t max_header_bytes = 64 * 1024;
  // How long a connection may wait for its next request: an HTTP/1.1
  // keep-alive connection between requests, an HTTP/2 one with no stream open.
  std::chrono::milliseconds keep_alive = std::chrono::seconds(60);
};

// Target of the HTTP layer's own log lines.
inline constexpr const char* kLogTarget = "server::http";

// 413 with an ErrorResponse, sent before a too large body is read.
[[nodiscard]] Reply body_too_large(std::uint64_t limit);

// 431 with an ErrorResponse, for headers past `Limits::max_header_bytes`.
[[nodiscard]] Reply header_list_too_large();

}  // namespace plotforge::server::http
