#include "requests/store_images.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_images(Config config, SharedState state,
                                                   core::StoreImagesRequest request) {
  co_return core::fail(ServerError::request("store_images is not available in this build"));
}

}  // namespace plotforge::server
