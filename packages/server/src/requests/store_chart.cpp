#include "requests/store_chart.hpp"

#include <utility>

#include <charts/keys.hpp>
#include <charts/validate.hpp>

#include "requests/store_keyed.hpp"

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
  const std::uint64_t key = charts::chart_id(*checked);
  co_return co_await store_keyed(std::move(config), std::move(state),
                                 keyed(key, std::move(*checked)), &State::insert_chart, "/charts");
}

}  // namespace plotforge::server
