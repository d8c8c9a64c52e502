#include "requests/store_spectral_graph.hpp"

#include <utility>

#include <spectral/spectral_graph.hpp>

#include "requests/store_chart_response.hpp"
#include "state/state.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_spectral_graph(
    Config config, SharedState state, core::StoreSpectralGraphRequest request) {
  auto model = spectral::spectral_graph_from_request(std::move(request));
  if (!model) {
    co_return core::fail(
        ServerError::request(to_string(ServerError::spectral_graphs(model.error().message))));
  }
  std::string id;
  {
    auto store = co_await state->lock();
    id = store->insert_spectral_graph(std::move(*model));
  }
  co_return store_response(config.base_url(), "/spectral", id);
}

}  // namespace plotforge::server
