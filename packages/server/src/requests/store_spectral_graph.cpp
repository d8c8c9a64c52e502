/*
 * Builds a spectral graph model from the request, keys it with spectral_graph_id, and stores it
 * through store_keyed under "/spectral". Build failures are refused as 400 Request errors carrying
 * the SpectralGraph message.
 */
#include "requests/store_spectral_graph.hpp"

#include <utility>

#include <spectral/spectral_graph.hpp>

#include "requests/store_keyed.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_spectral_graph(
    Config config, SharedState state, core::StoreSpectralGraphRequest request) {
  // The model, not the raw request, is what gets keyed and stored.
  auto model = spectral::spectral_graph_from_request(std::move(request));
  if (!model) {
    co_return core::fail(
        ServerError::request(to_string(ServerError::spectral_graphs(model.error().message))));
  }
  // Keying the model lets absent labels and empty labels share one identifier.
  const std::uint64_t key = spectral::spectral_graph_id(*model);
  co_return co_await store_keyed(std::move(config), std::move(state), keyed(key, std::move(*model)),
                                 &State::insert_spectral_graph, "/spectral");
}

}  // namespace plotforge::server
