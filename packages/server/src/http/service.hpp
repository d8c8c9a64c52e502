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
  // How long a request body may stop arriving before it is answered 408 and
  // its bytes freed (both protocols).
  std::chrono::milliseconds body_deadline = std::chrono::seconds(300);
  // How long a reply may stop being taken: an HTTP/1.1 write, an HTTP/2
  // stream whose window stays closed (reset), an HTTP/2 write the peer does
  // not read (the connection closes).
  std::chrono::milliseconds write_deadline = std::chrono::seconds(300);
};

// Target of the HTTP layer's own log lines.
inline constexpr const char* kLogTarget = "server::http";

// 413 with an ErrorResponse, sent before a too large body is read.
[[nodiscard]] Reply body_too_large(std::uint64_t limit);

// 431 with an ErrorResponse, for headers past `Limits::max_header_bytes`.
[[nodiscard]] Reply header_list_too_large();

// 408 with an ErrorResponse, for a body that stopped arriving for `deadline`.
[[nodiscard]] Reply body_stalled(std::chrono::milliseconds deadline);

}  // namespace plotforge::server::http
