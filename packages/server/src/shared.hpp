// What routes and handlers share: the locked store and GPU backend, and the
// result type of every handler.
#pragma once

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

// What a handler may know of its request beyond its input: whether anybody
// still waits for the answer, and which connection asked, so that work queued
// for many connections can take them in turn. Converts from a bare flag.
struct RequestContext {
  RequestContext(AbandonFlag abandoned_flag = nullptr, std::uint64_t connection_id = 0)
      : abandoned(std::move(abandoned_flag)), connection(connection_id) {}
  AbandonFlag abandoned;
  std::uint64_t connection = 0;  // 0: no connection
};

// A handler answers with a reply or refuses with a ServerError.
using HandlerResult = core::Expected<Reply, ServerError>;

}  // namespace plotforge::server
