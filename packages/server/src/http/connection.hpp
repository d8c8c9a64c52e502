// One accepted connection, from the first byte to its close: TLS handshake
// (when configured) and ALPN, or on plain TCP the choice between HTTP/1.1 and
// HTTP/2 by the client's first bytes, then the protocol loop.
#pragma once

#include "http/connection_gate.hpp"
#include "http/service.hpp"

#include <server/executor_pool.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <chrono>
#include <memory>

namespace plotforge::server::http {

struct ConnectionContext {
  std::shared_ptr<const Service> service;
  std::shared_ptr<boost::asio::ssl::context> tls;  // null: plain TCP
  Limits limits;
  // Where request handlers of HTTP/2 streams run, so that the streams of one
  // connection are answered in parallel.
  ExecutorPool* pool = nullptr;
  // The bound on open and waiting connections; null: none.
  std::shared_ptr<ConnectionGate> gate;
  // How long a new connection may take to send its first bytes (plain) or
  // to finish its TLS handshake.
  std::chrono::milliseconds first_bytes_deadline = std::chrono::seconds(5);
};

// Serves `socket` on its executor (one loop, one thread) until either side
// closes it.
// Expected ends (the peer going away, a failed handshake, a protocol error)
// end the task quietly; it never throws for them.
// `slot`: its place in `context.gate` (null without a gate); the connection
// leaves the gate's waiting ones once it has sent its first bytes, and is
// closed when the gate evicts it before.
boost::asio::awaitable<void> run_connection(boost::asio::ip::tcp::socket socket,
                                            const ConnectionContext& context,
                                            std::shared_ptr<ConnectionGate::Slot> slot = nullptr);

}  // namespace plotforge::server::http
