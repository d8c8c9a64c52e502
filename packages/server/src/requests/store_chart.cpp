#include "requests/store_chart.hpp"

#include <utility>

#include <charts/validate.hpp>

#include "requests/store_chart_response.hpp"
#include "state/state.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_chart(Config config, SharedState state,
                                                  core::StoreChartRequest request) {
  auto checked = charts::validate_matrix(std::move(request));
  if (!checked) {
    // The check's text, prefixed as the chart error displays, refuses the
    // request as a bad one; nothing is stored.
    co_return core::fail(
        ServerError::request(to_string(ServerError::charts(checked.error().message))));
  }
  std::string id;
  {
    auto store = co_await state->lock();
    id = store->insert_chart(std::move(*checked));
  }
  co_return store_response(config.base_url(), "/charts", id);
}

}  // namespace plotforge::server
