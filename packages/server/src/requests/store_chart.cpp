#include "requests/store_chart.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_chart(Config config, SharedState state,
                                                  core::StoreChartRequest request) {
  co_return core::fail(ServerError::request("store_chart is not available in this build"));
}

}  // namespace plotforge::server
