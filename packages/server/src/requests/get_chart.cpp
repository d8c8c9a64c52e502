/*
 * Serves a GET chart: decodes the id, fetches the stored chart under the state lock, then hands a
 * bar or pie SVG drawing to draw_chart, which charges the work ledger and runs it on the loop or a
 * CPU worker by item count.
 */
#include "requests/get_chart.hpp"

#include <memory>
#include <utility>

#include <charts/bar_chart.hpp>
#include <charts/pie_chart.hpp>
#include <charts/settings.hpp>

#include "render/render_workers.hpp"
#include "requests/chart_settings.hpp"
#include "requests/get_chart_reply.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {

namespace {

std::size_t drawn_items(const core::StoreChartRequest& chart) {
  // Column and row labels plus every value cell; e.g. 2 columns and 2 rows of 2 values give 2 + 2
  // + 4 = 8 items, well under kInlineChartItems.
  std::size_t items = chart.data.columns.size() + chart.data.rows.size();
  for (const auto& row : chart.data.values) items += row.size();
  return items;
}

}  // namespace

boost::asio::awaitable<HandlerResult> get_chart(SharedState state,
                                                std::shared_ptr<RenderWorkers> workers,
                                                core::GetChartRequest request,
    std::shared_ptr<WorkLedger> work, RequestContext context) {
  auto key = object_id::key(request);
  // A malformed id fails here, before the lock is taken.
  if (!key) co_return core::fail(std::move(key).error());
  std::shared_ptr<const core::StoreChartRequest> chart;
  {
    // The lock covers the lookup only: rendering reads the shared stored
    // record, which never changes, so other requests need not wait for it.
    auto store = co_await state->lock();
    auto found = store->get_chart(*key);
    if (!found) co_return core::fail(std::move(found).error());
    chart = std::move(*found);
  }
  const std::size_t items = drawn_items(*chart);
  // Captures by value so the drawing owns what it reads wherever draw_chart runs it; the settings
  // are built inside, on that thread.
  auto draw = [chart, request]() -> HandlerResult {
    const charts::ChartSettings settings = chart_settings(request);
    core::Expected<std::string, vector::VectorError> svg = std::string();
    if (request.chart_type == core::ChartType::Bar) {
      auto model = charts::prepare_bar_chart(*chart);
      // Bar preparation can fail, e.g. when errors do not match the values; pie preparation has no
      // failure path.
      if (!model) return core::fail(ServerError::charts(model.error().message));
      svg = charts::render_bar_chart(*model, settings);
    } else {
      svg = charts::render_pie_chart(charts::prepare_pie_chart(*chart), settings);
    }
    if (!svg) return core::fail(ServerError::charts(vector::error_text(svg.error())));
    return svg_reply(std::move(*svg));
  };
  co_return co_await draw_chart(workers, work, context, items, std::move(draw));
}

}  // namespace plotforge::server
