/*
 * Serves a stored spectral graph as SVG in the same steps as the series chart: parse the id, look
 * the model up under the store lock, count its drawn items, and hand the count and a rendering
 * lambda to draw_chart.
 */
#include "requests/get_spectral_graph.hpp"

#include <memory>
#include <utility>

#include <charts/settings.hpp>
#include <spectral/spectral_graph.hpp>

#include "render/render_workers.hpp"
#include "requests/chart_settings.hpp"
#include "requests/get_chart_reply.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {

namespace {

// Counts every column, plus one per population and its values; 4 columns and populations of 5 and
// 2 values give 4 + 6 + 3 = 13.
std::size_t drawn_items(const spectral::SpectralGraphModel& model) {
  std::size_t items = model.columns.size();
  for (const auto& population : model.populations) items += 1 + population.values.size();
  return items;
}

}  // namespace

boost::asio::awaitable<HandlerResult> get_spectral_graph(SharedState state,
                                                         std::shared_ptr<RenderWorkers> workers,
                                                         core::GetSpectralGraphRequest request,
    std::shared_ptr<WorkLedger> work, RequestContext context) {
  // A malformed id fails here, before the store lock is awaited.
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
  const std::size_t items = drawn_items(*model);
  // The copied model pointer and request stay valid wherever the drawing runs, after the store is
  // released.
  auto draw = [model, request]() -> HandlerResult {
    auto svg = spectral::render_spectral_graph(*model, spectral_graph_settings(request));
    // A rendering error is returned as a spectral-graph error carrying its text, not as a reply.
    if (!svg) return core::fail(ServerError::spectral_graphs(vector::error_text(svg.error())));
    return svg_reply(std::move(*svg));
  };
  co_return co_await draw_chart(workers, work, context, items, std::move(draw));
}

}  // namespace plotforge::server
