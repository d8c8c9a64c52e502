#include "requests/store_spectral_graph.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_spectral_graph(
    Config config, SharedState state, core::StoreSpectralGraphRequest request) {
  co_return core::fail(ServerError::request("store_spectral_graph is not available in this build"));
}

}  // namespace plotforge::server
