// PUT charts: checks and stores a chart; answers its identifier and href.
#pragma once

#include <core/requests.hpp>
#include <server/config.hpp>
#include "shared.hpp"

namespace plotforge::server {

[[nodiscard]] boost::asio::awaitable<HandlerResult> store_chart(Config config, SharedState state,
                                                                core::StoreChartRequest request);

}  // namespace plotforge::server
