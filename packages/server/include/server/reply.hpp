// The request and reply values that routes and handlers exchange. Handlers
// never see a socket: the HTTP/1.1 and HTTP/2 connections turn their wire
// form into `Request` and send `Reply` back, so both protocols share them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plotforge::server {

// Header names compare case-insensitively; stored as received (HTTP/2 sends
// them in lower case already).
using Headers = std::vector<std::pair<std::string, std::string>>;

// First value of header `name` (case-insensitive), or nothing.
[[nodiscard]] std::optional<std::string_view> find_header(const Headers& headers,
                                                          std::string_view name);

// Raised by the connection once nobody can take the reply any more: the peer
// closed the connection or reset the HTTP/2 stream. A handler about to start
// costly work checks it and drops the request instead. Null for a request no
// connection watches.
using AbandonFlag = std::shared_ptr<std::atomic<bool>>;

[[nodiscard]] inline bool is_abandoned(const AbandonFlag& flag) {
  return flag && flag->load(std::memory_order_relaxed);
}

// One whole request: the body is read completely before routing.
struct Request {
  std::string method;  // as sent: "GET", "PUT", ...
  std::string target;  // path and query as sent, still percent-encoded
  Headers headers;
  std::string body;
  AbandonFlag abandoned;
  // Which connection sent it (0: none), so that work queued on behalf of
  // many connections can take them in turn.
  std::uint64_t connection = 0;
  // The body budget's lease on the body's bytes: it goes back when the
  // request is dropped, once its handler is done with it.
  std::shared_ptr<const void> held_body;

  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

struct Reply {
  unsigned status = 200;
  Headers headers;   // sent in this order; names in lower case
  std::string body;  // raw bytes (JSON, SVG or PNG)
  // The work budget's lease on the body's bytes while they wait to be sent;
  // the connection keeps it until the body has been written (or dropped).
  std::shared_ptr<const void> held_work;

  // A reply of `status` whose body is `body`, typed by content-type `content_type`.
  [[nodiscard]] static Reply with_body(unsigned status, std::string content_type, std::string body);
  // A reply of `status` with no body and no headers (204 for the liveness check).
  [[nodiscard]] static Reply empty(unsigned status);

  Reply& add_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
    return *this;
  }
  [[nodiscard]] std::optional<std::string_view> header(std::string_view name) const {
    return find_header(headers, name);
  }
};

// 200, content-type "application/json", the JSON text as the body: the last
// step of every successful store.
[[nodiscard]] Reply json_reply(std::string json_text);

// The reason phrase of a status code ("Not Found" for 404), empty when unknown.
[[nodiscard]] std::string_view reason_phrase(unsigned status);

}  // namespace plotforge::server
