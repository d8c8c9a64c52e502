// PUT images: stores image file references and answers their identifiers and hrefs.
#pragma once

#include <core/requests.hpp>
#include <server/config.hpp>
#include "shared.hpp"

namespace plotforge::server {

// Success: 200 with {"ids": {name: id}, "hrefs": {name: base_url +
// "/images?id=" + id}}, names in ascending byte order. Entries whose value is
// not a string ending in a file extension are left out without a message; no
// file is opened here. Cannot fail once the body has decoded.
[[nodiscard]] boost::asio::awaitable<HandlerResult> store_images(Config config, SharedState state,
                                                                 core::StoreImagesRequest request);

}  // namespace plotforge::server
