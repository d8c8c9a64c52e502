#include "requests/store_graph.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_graph(Config config, SharedState state,
                                                  core::StoreGraphRequest request) {
  co_return core::fail(ServerError::request("store_graph is not available in this build"));
}

}  // namespace plotforge::server
