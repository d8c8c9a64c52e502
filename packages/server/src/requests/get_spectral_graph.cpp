#include "requests/get_spectral_graph.hpp"

#include <memory>
#include <utility>

#include <charts/settings.hpp>
#include <spectral/spectral_graph.hpp>

#include "requests/chart_settings.hpp"
#include "requests/get_chart_reply.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> get_spectral_graph(SharedState state,
                                                         core::GetSpectralGraphRequest request) {
  auto key = object_id::parse(request.id);
  if (!key) co_return core::fail(std::move(key).error());
  std::shared_ptr<const spectral::SpectralGraphModel> model;
  {
    // The lock covers the lookup only; rendering reads the shared model.
    auto store = co_await state->lock();
    auto found = store->get_spectral_graph(*key);
    if (!found) co_return core::fail(std::move(found).error());
    model = std::move(*found);
  }
  auto svg = spectral::render_spectral_graph(*model, spectral_graph_settings(request));
  if (!svg) co_return core::fail(ServerError::spectral_graphs(vector::error_text(svg.error())));
  co_return svg_reply(std::move(*svg));
}

}  // namespace plotforge::server
