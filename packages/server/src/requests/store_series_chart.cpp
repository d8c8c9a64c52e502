#include "requests/store_series_chart.hpp"

#include <utility>

#include <charts/validate.hpp>

#include "requests/store_chart_response.hpp"
#include "state/state.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_series_chart(Config config, SharedState state,
                                                         core::StoreSeriesRequest request) {
  auto checked = charts::validate_series(std::move(request));
  if (!checked) {
    co_return core::fail(
        ServerError::request(to_string(ServerError::charts(checked.error().message))));
  }
  std::string id;
  {
    auto store = co_await state->lock();
    id = store->insert_series_chart(std::move(*checked));
  }
  co_return store_response(config.base_url(), "/series", id);
}

}  // namespace plotforge::server
