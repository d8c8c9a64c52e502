// One accepted connection, from the first byte to its close: TLS handshake
// (when configured) and ALPN, or on plain TCP the choice between HTTP/1.1 and
// HTTP/2 by the client's first bytes, then the protocol loop.
#pragma once

#include "http/service.hpp"

#include <server/executor_pool.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>

namespace plotforge::server::http {

struct ConnectionContext {
  std::shared_ptr<const Service> service;
  std::shared_ptr<boost::asio::ssl::context> tls;  // null: plain TCP
  Limits limits;
  // Where request handlers of HTTP/2 streams run, so that the streams of one
  // connection are answered in parallel.
  ExecutorPool* pool = nullptr;
};

// Serves `socket` on its executor (one loop, one thread) until either side
// closes it.
// Expected ends (the peer going away, a failed handshake, a protocol error)
// end the task quietly; it never throws for them.
boost::asio::awaitable<void> run_connection(boost::asio::ip::tcp::socket socket,
                                            const ConnectionContext& context);

}  // namespace plotforge::server::http
