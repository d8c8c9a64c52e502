#include "http/http1.hpp"

#include "error_response.hpp"
#include "http/peer_watch.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http.hpp>

#include <chrono>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace plotforge::server::http {
namespace {

using namespace std::chrono_literals;
constexpr auto kHeaderDeadline = 60s;  // idle keep-alive and a header that stalls
constexpr auto kBodyDeadline = 300s;   // tens of MB on loopback take far less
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

template <class Stream>
void close(Stream& stream) {
  boost::system::error_code ec;
  beast::get_lowest_layer(stream).shutdown(asio::ip::tcp::socket::shutdown_send, ec);
}

// After an early refusal the client may still be sending its body; closing
// with unread data would reset the connection and could destroy the reply
// before the client reads it. Read and drop a bounded amount first.
template <class Stream>
asio::awaitable<void> close_after_refusal(Stream& stream, Watchdog& watchdog) {
  close(stream);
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
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.header_limit(limits.max_header_bytes);
    parser.body_limit(limits.max_body_bytes);

    watchdog.expires_after(kHeaderDeadline);
    auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, tuple);
    if (ec == bhttp::error::header_limit) {
      co_await send(
          stream, error_reply(431, "REQUEST_HEADER_FIELDS_TOO_LARGE", "Request headers too large"),
          false, watchdog);
      co_return close(stream);
    }
    if (ec == bhttp::error::body_limit) {
      // The parser checks a declared Content-Length against the limit with the headers.
      co_await send(stream, body_too_large(limits.max_body_bytes), false, watchdog);
      co_return co_await close_after_refusal(stream, watchdog);
    }
    if (ec == bhttp::error::end_of_stream || ec == beast::error::timeout ||
        ec == asio::error::eof || ec == asio::error::connection_reset ||
        ec == asio::error::operation_aborted || ec == asio::error::bad_descriptor) {
      co_return;
    }
    if (ec) {
      co_await send(stream, error_reply(400, "BAD_REQUEST", "Malformed HTTP request"), false,
                    watchdog);
      co_return close(stream);
    }

    const auto& head = parser.get();
    bool keep_alive = head.keep_alive();
    if (auto length = parser.content_length(); length && *length > limits.max_body_bytes) {
      co_await send(stream, body_too_large(limits.max_body_bytes), false, watchdog);
      co_return co_await close_after_refusal(stream, watchdog);
    }
    if (!parser.is_done()) {
      if (beast::iequals(head[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, 11};
        watchdog.expires_after(kWriteDeadline);
        auto [wec, wn] = co_await bhttp::async_write(stream, go_on, tuple);
        if (wec) co_return;
      }
      watchdog.expires_after(kBodyDeadline);
      auto [bec, bn] = co_await bhttp::async_read(stream, buffer, parser, tuple);
      if (bec == bhttp::error::body_limit) {
        co_await send(stream, body_too_large(limits.max_body_bytes), false, watchdog);
        co_return close(stream);
      }
      if (bec) co_return;
    }
    watchdog.expires_never();

    auto message = parser.release();
    Request request;
    request.method = std::string(message.method_string());
    request.target = std::string(message.target());
    for (const auto& field : message) {
      request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
    }
    request.body = std::move(message.body());

    bool head_request = request.method == "HEAD";
    request.abandoned = std::make_shared<std::atomic<bool>>(false);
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
