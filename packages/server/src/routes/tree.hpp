// The route tree: routes tried in table order, their refusals merged, the
// cross-origin policy around them (full service) and handle_rejection
// around everything. Before any of it, a request whose Host may not be
// served is answered 421 (both modes).
#pragma once

#include "http/service.hpp"
#include "routes/origin_policy.hpp"
#include "routes/route.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plotforge::server {

struct CorsPolicy {
  OriginPolicy origins;
  std::vector<std::string> methods;  // compared exactly
  std::vector<std::string> headers;  // lower case; compared case-insensitively
};

// The local origins plus `allowed_origins` (Config::allowed_origins); methods
// GET and PUT; request headers content-type and host; no credentials, max-age
// or exposed headers.
[[nodiscard]] CorsPolicy cors_policy(std::vector<std::string> allowed_origins = {});

class RouteTree {
 public:
  RouteTree(std::vector<Route> routes, std::optional<CorsPolicy> cors)
      : routes_(std::move(routes)), cors_(std::move(cors)) {}

  // Always answers: a route's reply, a preflight's, or the error reply of the
  // merged refusals.
  [[nodiscard]] boost::asio::awaitable<Reply> serve(Request request) const;

 private:
  std::vector<Route> routes_;
  std::optional<CorsPolicy> cors_;
};

// The cross-origin policy around `routes` and handle_rejection around it all.
[[nodiscard]] std::shared_ptr<const RouteTree> finish_routes(CorsPolicy cors,
                                                             std::vector<Route> routes);

// The tree of no-GPU mode: the liveness route alone, inside handle_rejection.
[[nodiscard]] std::shared_ptr<const RouteTree> liveness_routes();

[[nodiscard]] http::Service as_service(std::shared_ptr<const RouteTree> tree);

}  // namespace plotforge::server
