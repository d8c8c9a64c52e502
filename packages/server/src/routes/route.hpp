// A route: a chain of checks (method, path word, path end, input) and a
// handler. Checks refuse with a refusal kind; the handler answers or refuses
// with a ServerError. Routes are built once and shared read-only.
#pragma once

#include "routes/refusal.hpp"
#include "shared.hpp"

#include <core/expected.hpp>

#include <boost/asio/awaitable.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace plotforge::server {

using RouteResult = std::variant<Reply, Refusal>;
using Route = std::function<boost::asio::awaitable<RouteResult>(const Request&)>;

struct Target {
  std::string_view path;                  // without the query, still percent-encoded
  std::optional<std::string_view> query;  // after "?"; absent when there is no "?"
};
[[nodiscard]] Target split_target(std::string_view target);

enum class PathRest { Anything, MustEnd };

// The path check: its first segment (after the leading "/") equals `word`
// exactly and, for MustEnd, nothing but one "/" follows.
[[nodiscard]] bool path_matches(std::string_view path, std::string_view word, PathRest rest);

// An absent Content-Type, or one that parses as a media type whose type and
// subtype are application/json (case-insensitive, parameters ignored).
[[nodiscard]] bool is_json_content_type(std::optional<std::string_view> content_type);

// Runs the method and path checks; a refusal when one fails.
[[nodiscard]] std::optional<Refusal> check_method_and_path(const Request& request,
                                                           std::string_view method,
                                                           std::string_view word, PathRest rest);

[[nodiscard]] inline RouteResult to_route_result(HandlerResult result) {
  if (result) return std::move(*result);
  return Refusal::server(std::move(result).error());
}

// PUT on `word`: JSON body decoded by `decode` (Expected<Record, E> with a
// to_string(E) message), then `handler(Record, RequestContext)`.
template <class Record>
class StoreRoute {
 public:
  using Decode = std::function<std::optional<Record>(std::string_view body, std::string& message)>;
  using Handler = std::function<boost::asio::awaitable<HandlerResult>(Record, RequestContext)>;

  StoreRoute(std::string word, PathRest rest, Decode decode, Handler handler)
      : word_(std::move(word)),
        rest_(rest),
        decode_(std::move(decode)),
        handler_(std::move(handler)) {}
  // A handler that needs no context.
  template <class F>
  requires std::is_invocable_v<F, Record> StoreRoute(std::string word, PathRest rest, Decode decode,
                                                     F handler)
      : StoreRoute(std::move(word), rest, std::move(decode),
                   Handler([h = std::move(handler)](Record r, RequestContext) {
                     return h(std::move(r));
                   })) {}

  boost::asio::awaitable<RouteResult> operator()(const Request& request) const {
    if (auto refusal = check_method_and_path(request, "PUT", word_, rest_)) co_return *refusal;
    if (!is_json_content_type(request.header("content-type"))) {
      co_return Refusal::of(RefusalKind::UnsupportedMediaType);
    }
    std::string message;
    auto record = decode_(request.body, message);
    if (!record) co_return Refusal::body(std::move(message));
    co_return to_route_result(co_await handler_(std::move(*record), RequestContext::of(request)));
  }

 private:
  std::string word_;
  PathRest rest_;
  Decode decode_;
  Handler handler_;
};

// GET on `word` (path must end): the query text (empty without "?") decoded
// by `decode`, nothing on failure; then `handler(Record, RequestContext)`.
template <class Record>
class QueryRoute {
 public:
  using Decode = std::function<std::optional<Record>(std::string_view query)>;
  using Handler = std::function<boost::asio::awaitable<HandlerResult>(Record, RequestContext)>;

  QueryRoute(std::string word, Decode decode, Handler handler)
      : word_(std::move(word)), decode_(std::move(decode)), handler_(std::move(handler)) {}
  // A handler that needs no context.
  template <class F>
  requires std::is_invocable_v<F, Record> QueryRoute(std::string word, Decode decode, F handler)
      : QueryRoute(std::move(word), std::move(decode),
                   Handler([h = std::move(handler)](Record r, RequestContext) {
                     return h(std::move(r));
                   })) {}

  boost::asio::awaitable<RouteResult> operator()(const Request& request) const {
    if (auto refusal = check_method_and_path(request, "GET", word_, PathRest::MustEnd)) {
      co_return *refusal;
    }
    auto record = decode_(split_target(request.target).query.value_or(""));
    if (!record) co_return Refusal::of(RefusalKind::InvalidQuery);
    co_return to_route_result(co_await handler_(std::move(*record), RequestContext::of(request)));
  }

 private:
  std::string word_;
  Decode decode_;
  Handler handler_;
};

// GET on `word` (path must end) with the raw query text, which must be present,
// and the request's context (abandon flag, connection).
class RawQueryRoute {
 public:
  using Handler = std::function<boost::asio::awaitable<RouteResult>(std::string raw_query,
                                                                    RequestContext context)>;

  RawQueryRoute(std::string word, Handler handler)
      : word_(std::move(word)), handler_(std::move(handler)) {}

  boost::asio::awaitable<RouteResult> operator()(const Request& request) const;

 private:
  std::string word_;
  Handler handler_;
};

// The liveness check: 204 for an empty query, not found otherwise.
[[nodiscard]] RouteResult ping(std::string_view raw_query);
[[nodiscard]] Route ping_route();

}  // namespace plotforge::server
