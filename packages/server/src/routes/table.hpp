// The full service's route table, in the order the routes are tried.
#pragma once

#include "requests/get_graph.hpp"
#include "routes/tree.hpp"
#include "shared.hpp"

#include <server/config.hpp>

namespace plotforge::server {

// The ten store and get routes and the liveness route, inside the
// cross-origin policy and handle_rejection.
[[nodiscard]] std::shared_ptr<const RouteTree> routes(const Config& config, GraphRenderer renderer,
                                                      SharedState state);

}  // namespace plotforge::server
