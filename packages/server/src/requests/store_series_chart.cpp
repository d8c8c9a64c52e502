/*
 * Validates a series request, keys the checked chart with series_chart_id and passes it to
 * store_keyed under "/series". Validation failures become 400 Request errors whose text carries
 * the Charts prefix.
 */
#include "requests/store_series_chart.hpp"

#include <utility>

#include <charts/keys.hpp>
#include <charts/validate.hpp>

#include "requests/store_keyed.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_series_chart(Config config, SharedState state,
                                                         core::StoreSeriesRequest request) {
  // The request is moved in, so a refused body is not kept.
  auto checked = charts::validate_series(std::move(request));
  if (!checked) {
    co_return core::fail(
        ServerError::request(to_string(ServerError::charts(checked.error().message))));
  }
  // The key is taken from the checked chart, so equal checked content answers one identifier.
  const std::uint64_t key = charts::series_chart_id(*checked);
  co_return co_await store_keyed(std::move(config), std::move(state),
                                 keyed(key, std::move(*checked)), &State::insert_series_chart,
                                 "/series");
}

}  // namespace plotforge::server
