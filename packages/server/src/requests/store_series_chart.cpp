#include "requests/store_series_chart.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_series_chart(Config config, SharedState state,
                                                         core::StoreSeriesRequest request) {
  co_return core::fail(ServerError::request("store_series_chart is not available in this build"));
}

}  // namespace plotforge::server
