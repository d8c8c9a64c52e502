// PUT images: stores image file references and answers their identifiers and hrefs.
#pragma once

#include <core/requests.hpp>
#include <server/config.hpp>
#include "shared.hpp"

namespace plotforge::server {

[[nodiscard]] boost::asio::awaitable<HandlerResult> store_images(Config config, SharedState state,
                                                                 core::StoreImagesRequest request);

}  // namespace plotforge::server
