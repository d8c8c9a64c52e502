// GET graph: reads the graph query (raw, still percent-encoded), renders the graph on the GPU and
// answers a PNG image.
#pragma once

#include "shared.hpp"

#include <string>

namespace plotforge::server {

[[nodiscard]] boost::asio::awaitable<HandlerResult> get_graph(std::string raw_query,
                                                              SharedState state,
                                                              SharedBackend backend);

}  // namespace plotforge::server
