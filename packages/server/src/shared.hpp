// What routes and handlers share: the locked store and GPU backend, and the
// result type of every handler.
#pragma once

#include "admission/request_context.hpp"

#include <server/async_mutex.hpp>
#include <server/error.hpp>
#include <server/reply.hpp>

#include <core/expected.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <utility>

namespace plotforge::graphics {
class Backend;
}

namespace plotforge::server {

class State;

// The object store and the GPU backend live for the whole process behind
// their one-holder locks, shared by every route that needs them.
using SharedState = std::shared_ptr<AsyncMutex<State>>;
using SharedBackend = std::shared_ptr<AsyncMutex<graphics::Backend>>;

// A handler answers with a reply or refuses with a ServerError.
using HandlerResult = core::Expected<Reply, ServerError>;

}  // namespace plotforge::server
