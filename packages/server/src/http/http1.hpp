// The HTTP/1.1 request loop of one connection: a fresh parser per request
// with header and body limits, Expect: 100-continue, 413 before a too large
// body is read, bodies leased as they arrive (408 when one stops), keep-alive,
// and deadlines on reads and writes.
#pragma once

#include "http/service.hpp"
#include "http/watchdog.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

namespace plotforge::server::http {

using PlainStream = boost::asio::ip::tcp::socket;
using TlsStream = boost::beast::ssl_stream<boost::asio::ip::tcp::socket>;

// `buffer` holds bytes already read from the connection.
// `watchdog` closes the socket when a step overruns its deadline.
// `connection` names the connection in every request it sends.
boost::asio::awaitable<void> serve_http1(PlainStream& stream, boost::beast::flat_buffer& buffer,
                                         const Service& service, const Limits& limits,
                                         Watchdog& watchdog, std::uint64_t connection);
boost::asio::awaitable<void> serve_http1(TlsStream& stream, boost::beast::flat_buffer& buffer,
                                         const Service& service, const Limits& limits,
                                         Watchdog& watchdog, std::uint64_t connection);

}  // namespace plotforge::server::http
