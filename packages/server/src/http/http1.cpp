#include "http/http1.hpp"

#include "error_response.hpp"
#include "http/body_budget.hpp"
#include "http/peer_watch.hpp"
#include "http/request_target.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <type_traits>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace plotforge::server::http {
namespace {

using namespace std::chrono_literals;
constexpr auto kBodyDeadline = 300s;  // tens of MB on loopback take far less
constexpr auto kWriteDeadline = 300s;
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);

// Success or the write's error.
template <class Stream>
asio::awaitable<boost::system::error_code> send(Stream& stream, Reply reply, bool keep_alive,
                                                Watchdog& watchdog, bool head_request = false) {
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(reply.status), 11};
  for (auto& [name, value] : reply.headers) res.insert(name, value);
  res.body() = std::move(reply.body);
  res.keep_alive(keep_alive);
  // A 204 carries no body and no Content-Length.
  if (reply.status != 204) res.prepare_payload();
  // The answer to HEAD names the length of the body it leaves out.
  if (head_request) res.body().clear();
  watchdog.expires_after(kWriteDeadline);
  auto [ec, n] = co_await bhttp::async_write(stream, res, tuple);
  co_return ec;
}

Reply malformed() { return error_reply(400, "BAD_REQUEST", "Malformed HTTP request"); }

// Read errors after which nothing can be written: the socket is gone, or the
// watchdog closed it.
bool connection_gone(const boost::system::error_code& ec) {
  return ec == beast::error::timeout || ec == asio::error::connection_reset ||
         ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor ||
         ec == asio::error::broken_pipe;
}

// Framing that the standard says a server must refuse: a transfer coding
// other than chunked last leaves the body's end unknown.
bool framing_is_unsound(const bhttp::request_parser<bhttp::string_body>& parser) {
  return parser.get().count(bhttp::field::transfer_encoding) > 0 && !parser.chunked();
}

template <class Stream>
void shutdown_tcp_send(Stream& stream) {
  boost::system::error_code ec;
  beast::get_lowest_layer(stream).shutdown(asio::ip::tcp::socket::shutdown_send, ec);
}

// Ends our sending once the loop returns. Over TLS the connection sends its
// close_notify then, which must go before the TCP end, or the peer sees a
// truncated stream.
template <class Stream>
void close(Stream& stream) {
  if constexpr (std::is_same_v<Stream, PlainStream>) shutdown_tcp_send(stream);
}

// After an early refusal the client may still be sending its body; closing
// with unread data would reset the connection and could destroy the reply
// before the client reads it. Read and drop a bounded amount first.
template <class Stream>
asio::awaitable<void> close_after_refusal(Stream& stream, Watchdog& watchdog) {
  shutdown_tcp_send(stream);
  watchdog.expires_after(std::chrono::seconds(2));
  std::vector<char> sink(64 * 1024);
  std::size_t dropped = 0;
  while (dropped < (std::size_t{64} << 20)) {
    auto [ec, n] = co_await stream.async_read_some(asio::buffer(sink), tuple);
    if (ec) break;
    dropped += n;
  }
}

template <class Stream>
asio::awaitable<void> serve(Stream& stream, beast::flat_buffer& buffer, const Service& service,
                            const Limits& limits, Watchdog& watchdog) {
  const std::uint64_t connection_id = next_connection_id();
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(limits.max_header_bytes);
    parser.body_limit(limits.max_body_bytes);

    watchdog.expires_after(limits.keep_alive);
    auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, tuple);
    if (ec == bhttp::error::header_limit) {
      co_await send(stream, header_list_too_large(), false, watchdog);
      co_return close(stream);
    }
    if (ec == bhttp::error::body_limit) {
      // The parser checks a declared Content-Length against the limit with the headers.
      co_await send(stream, body_too_large(limits.max_body_bytes), false, watchdog);
      co_return co_await close_after_refusal(stream, watchdog);
    }
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::ssl::error::stream_truncated || connection_gone(ec)) {
      co_return;
    }
    if (ec || framing_is_unsound(parser)) {
      co_await send(stream, malformed(), false, watchdog);
      co_return close(stream);
    }

    const auto& head = parser.get();
    bool keep_alive = head.keep_alive();
    if (auto length = parser.content_length(); length && *length > limits.max_body_bytes) {
      co_await send(stream, body_too_large(limits.max_body_bytes), false, watchdog);
      co_return co_await close_after_refusal(stream, watchdog);
    }
    BodyLease lease(limits.body_budget);
    if (!parser.is_done()) {
      // The body reader reserves a declared length whole, so it is leased whole.
      if (!lease.grow_to(parser.content_length().value_or(0))) {
        co_await send(stream, body_budget_exhausted(limits.body_budget->limit()), false, watchdog);
        co_return co_await close_after_refusal(stream, watchdog);
      }
      if (beast::iequals(head[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, 11};
        watchdog.expires_after(kWriteDeadline);
        auto [wec, wn] = co_await bhttp::async_write(stream, go_on, tuple);
        if (wec) co_return;
      }
      watchdog.expires_after(kBodyDeadline);
      while (!parser.is_done()) {
        auto [bec, bn] = co_await bhttp::async_read_some(stream, buffer, parser, tuple);
        if (bec == bhttp::error::body_limit) {
          co_await send(stream, body_too_large(limits.max_body_bytes), false, watchdog);
          co_return close(stream);
        }
        if (connection_gone(bec)) co_return;
        // A broken chunk, or the peer's end of sending inside the body: the
        // peer may still read, so it hears why before the close.
        if (bec) {
          co_await send(stream, malformed(), false, watchdog);
          co_return close(stream);
        }
        // A chunked body grows by what arrived.
        if (!lease.grow_to(parser.get().body().size())) {
          co_await send(stream, body_budget_exhausted(limits.body_budget->limit()), false,
                        watchdog);
          co_return co_await close_after_refusal(stream, watchdog);
        }
      }
    }
    watchdog.expires_never();

    auto message = parser.release();
    Request request;
    request.method = std::string(message.method_string());
    request.target = origin_form(message.target());
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());

    bool head_request = request.method == "HEAD";
    request.abandoned = std::make_shared<std::atomic<bool>>(false);
    request.connection = connection_id;
    Reply reply;
    {
      PeerCloseWatch watch(beast::get_lowest_layer(stream), request.abandoned);
      reply = co_await service(std::move(request));
    }
    if (co_await send(stream, std::move(reply), keep_alive, watchdog, head_request)) co_return;
    if (!keep_alive) co_return close(stream);
  }
}

}  // namespace

asio::awaitable<void> serve_http1(PlainStream& stream, beast::flat_buffer& buffer,
                                  const Service& service, const Limits& limits,
                                  Watchdog& watchdog) {
  return serve(stream, buffer, service, limits, watchdog);
}

asio::awaitable<void> serve_http1(TlsStream& stream, beast::flat_buffer& buffer,
                                  const Service& service, const Limits& limits,
                                  Watchdog& watchdog) {
  return serve(stream, buffer, service, limits, watchdog);
}

}  // namespace plotforge::server::http
