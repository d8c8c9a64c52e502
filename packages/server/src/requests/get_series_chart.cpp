#include "requests/get_series_chart.hpp"

#include <memory>
#include <utility>

#include <charts/series_chart.hpp>
#include <charts/settings.hpp>

#include "requests/chart_settings.hpp"
#include "requests/get_chart_reply.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> get_series_chart(SharedState state,
                                                       core::GetSeriesChartRequest request) {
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
  auto svg = charts::render_series_chart(charts::prepare_series_chart(*chart),
                                         series_chart_settings(request));
  if (!svg) co_return core::fail(ServerError::charts(vector::error_text(svg.error())));
  co_return svg_reply(std::move(*svg));
}

}  // namespace plotforge::server
