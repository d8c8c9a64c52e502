#include "requests/get_graph.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> get_graph(std::string raw_query, SharedState state,
                                                SharedBackend backend) {
  co_return core::fail(ServerError::request("get_graph is not available in this build"));
}

}  // namespace plotforge::server
