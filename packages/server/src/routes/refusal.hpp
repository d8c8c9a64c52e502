// Why a route did not take a request, and the merging of the refusals of all
// routes into the one that the rejection handler answers.
#pragma once

#include <server/error.hpp>

#include <optional>
#include <string>
#include <vector>

namespace plotforge::server {

enum class RefusalKind {
  NotFound,              // path word does not match, path goes on, ping with a query
  MethodNotAllowed,      // method check
  UnsupportedMediaType,  // a store body whose Content-Type is not JSON
  BodyDeserialize,       // a store body that does not decode; `detail` is the reader's message
  InvalidQuery,          // a query that does not decode, or a missing "?"
  CorsForbidden,         // a preflight or request that the cross-origin policy refuses
  Server,                // a handler's ServerError
};

enum class CorsForbiddenKind { MethodNotAllowed, HeaderNotAllowed, OriginNotAllowed };

struct Refusal {
  RefusalKind kind;
  std::string detail;  // BodyDeserialize: the JSON reader's message; OriginNotAllowed: the origin
  std::optional<ServerError> error;  // Server
  CorsForbiddenKind cors = CorsForbiddenKind::MethodNotAllowed;

  [[nodiscard]] static Refusal of(RefusalKind kind) { return {kind, {}, std::nullopt}; }
  [[nodiscard]] static Refusal server(ServerError e) {
    return {RefusalKind::Server, {}, std::move(e)};
  }
  [[nodiscard]] static Refusal body(std::string message) {
    return {RefusalKind::BodyDeserialize, std::move(message), std::nullopt};
  }
  [[nodiscard]] static Refusal cors_forbidden(CorsForbiddenKind kind) {
    return {RefusalKind::CorsForbidden, {}, std::nullopt, kind};
  }
  [[nodiscard]] static Refusal origin_forbidden(std::string origin) {
    return {RefusalKind::CorsForbidden, std::move(origin), std::nullopt,
            CorsForbiddenKind::OriginNotAllowed};
  }
};

// The merged refusals of one request. Starts as a plain not found; not found
// merged with not found stays that; any other kind drops the not found, and
// all other kinds are kept, in arrival order.
class Rejection {
 public:
  void merge(Refusal refusal);

  [[nodiscard]] bool is_not_found() const { return kept_.empty(); }
  // The first kept refusal of `kind`, or null.
  [[nodiscard]] const Refusal* find(RefusalKind kind) const;
  [[nodiscard]] const std::vector<Refusal>& kept() const { return kept_; }

 private:
  std::vector<Refusal> kept_;
};

// Rejection(InvalidQuery), Rejection(CorsForbidden { kind: HeaderNotAllowed }),
// Rejection(CorsForbidden { kind: OriginNotAllowed("http://evil.example") }),
// or Rejection([A, B]) for several kinds.
[[nodiscard]] std::string debug_string(const Rejection& rejection);

}  // namespace plotforge::server
