// The listening socket and its accept loop.
#pragma once

#include "http/connection.hpp"

#include <core/expected.hpp>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <string>

namespace plotforge::server::http {

// Success: an acceptor bound to `endpoint` and listening. Error: the
// operating system's reason ("Address already in use").
[[nodiscard]] core::Expected<boost::asio::ip::tcp::acceptor, std::string> bind_listener(
    boost::asio::any_io_executor executor, const boost::asio::ip::tcp::endpoint& endpoint);

// Accepts connections until the listener itself fails, each as its own task
// on the next loop of the pool. Per-connection failures and transient accept errors
// (aborted connections, descriptor or memory exhaustion) never end the loop.
// Returns the error that ended it.
[[nodiscard]] boost::asio::awaitable<std::string> accept_loop(
    boost::asio::ip::tcp::acceptor& acceptor, const ConnectionContext& context);

// Whether an accept error concerns only the connection being accepted or a
// passing shortage, so the loop goes on.
[[nodiscard]] bool is_transient_accept_error(const boost::system::error_code& ec);

}  // namespace plotforge::server::http
