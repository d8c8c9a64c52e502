// What every charge and every wait of a request knows of it: whether anybody
// still waits for the answer (the flag the HTTP layer raises when the stream
// or the connection ends) and which connection asked, so that the fair line
// can take connections in turn and bound what one of them holds. The HTTP
// layer makes one for every request (Request::abandoned, Request::connection);
// the routes hand it to every handler that charges or waits.
#pragma once

#include <server/reply.hpp>

#include <cstdint>
#include <utility>

namespace plotforge::server {

struct RequestContext {
  RequestContext(AbandonFlag abandoned_flag = nullptr, std::uint64_t connection_id = 0)
      : abandoned(std::move(abandoned_flag)), connection(connection_id) {}
  static RequestContext of(const Request& request) {
    return {request.abandoned, request.connection};
  }
  [[nodiscard]] bool left() const { return is_abandoned(abandoned); }

  AbandonFlag abandoned;
  std::uint64_t connection = 0;  // 0: no connection
};

}  // namespace plotforge::server
