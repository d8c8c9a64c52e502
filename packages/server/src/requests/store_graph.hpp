// PUT graph: stores the parts of a graph request and answers one graph identifier per histogram.
#pragma once

#include <core/requests.hpp>
#include <server/config.hpp>
#include "shared.hpp"

namespace plotforge::server {

[[nodiscard]] boost::asio::awaitable<HandlerResult> store_graph(Config config, SharedState state,
                                                                core::StoreGraphRequest request);

}  // namespace plotforge::server
