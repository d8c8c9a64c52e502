/*
 * Serves a stored series chart as SVG: the id is parsed, the record is fetched under the store
 * lock and kept as a shared pointer, and its drawn-item count and a rendering lambda go to
 * draw_chart with the workers, work ledger and client context.
 */
#include "requests/get_series_chart.hpp"

#include <memory>
#include <utility>

#include <charts/series_chart.hpp>
#include <charts/settings.hpp>

#include "render/render_workers.hpp"
#include "requests/chart_settings.hpp"
#include "requests/get_chart_reply.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {

namespace {

// Counts one per series plus its values and any annotations; two series of 3 values, one with 2
// annotations, give 6 + 4 = 10.
std::size_t drawn_items(const core::StoreSeriesRequest& chart) {
  std::size_t items = 0;
  for (const auto& series : chart.data.series) {
    items += 1 + series.values.size() + (series.annotations ? series.annotations->size() : 0);
  }
  return items;
}

}  // namespace

boost::asio::awaitable<HandlerResult> get_series_chart(SharedState state,
                                                       std::shared_ptr<RenderWorkers> workers,
                                                       core::GetSeriesChartRequest request,
    std::shared_ptr<WorkLedger> work, RequestContext context) {
  // Parsed before the lock, so a malformed id fails without waiting for the store.
  auto key = object_id::parse(request.id);
  if (!key) co_return core::fail(std::move(key).error());
  std::shared_ptr<const core::StoreSeriesRequest> chart;
  {
    // The lock covers the lookup only; rendering reads the shared record.
    auto store = co_await state->lock();
    auto found = store->get_series_chart(*key);
    if (!found) co_return core::fail(std::move(found).error());
    chart = std::move(*found);
  }
  const std::size_t items = drawn_items(*chart);
  // Holds the shared record and a copy of the request, so drawing needs neither the lock nor this
  // frame.
  auto draw = [chart, request]() -> HandlerResult {
    auto svg = charts::render_series_chart(charts::prepare_series_chart(*chart),
                                           series_chart_settings(request));
    if (!svg) return core::fail(ServerError::charts(vector::error_text(svg.error())));
    return svg_reply(std::move(*svg));
  };
  co_return co_await draw_chart(workers, work, context, items, std::move(draw));
}

}  // namespace plotforge::server
