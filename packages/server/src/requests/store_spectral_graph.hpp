// PUT spectral: converts and stores a spectral graph; answers its identifier and href.
#pragma once

#include <core/requests.hpp>
#include <server/config.hpp>
#include "shared.hpp"

namespace plotforge::server {

[[nodiscard]] boost::asio::awaitable<HandlerResult> store_spectral_graph(
    Config config, SharedState state, core::StoreSpectralGraphRequest request);

}  // namespace plotforge::server
