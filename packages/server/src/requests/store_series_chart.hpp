// PUT series: checks and stores a series chart; answers its identifier and href.
#pragma once

#include <core/requests.hpp>
#include <server/config.hpp>
#include "shared.hpp"

namespace plotforge::server {

[[nodiscard]] boost::asio::awaitable<HandlerResult> store_series_chart(
    Config config, SharedState state, core::StoreSeriesRequest request);

}  // namespace plotforge::server
