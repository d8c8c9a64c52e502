#include "http/http1.hpp"

#include "error_response.hpp"
#include "http/body_budget.hpp"
#include "http/peer_watch.hpp"
#include "http/request_target.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_range.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/http/rfc7230.hpp>

#include <openssl/ssl.h>

#include <algorithm>
#include <chrono>
#include <string_view>
#include <type_traits>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;

namespace plotforge::server::http {
namespace {

using namespace std::chrono_literals;
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
// After a refusal: how long the close_notify may take, and how long the rest
// of a refused body is read and dropped.
constexpr auto kCloseNotifyDeadline = 5s;
constexpr auto kDrainDeadline = 2s;
constexpr std::size_t kDrainBytes = std::size_t{64} << 20;
// A chunk-size line with its extensions: real ones are a few bytes; past
// this the request is refused (400) instead of the line being kept whole.
constexpr std::size_t kMaxChunkLine = 4096;
// How much one read of a body takes from the socket.
constexpr std::size_t kBodyRead = 64 * 1024;

// A request body that takes its memory through the body lease as its bytes
// arrive (Beast's own string body reserves a declared length whole).
struct LeasedBody {
  struct value_type {
    std::string bytes;
    std::shared_ptr<BodyLease> lease;
    std::uint64_t expected = 0;  // the largest body, or the declared length when smaller
    BodyGrowth refused = BodyGrowth::Fits;
  };

  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(bhttp::header<isRequest, Fields>&, value_type& body) : body_(body) {}

    void init(const boost::optional<std::uint64_t>& length, beast::error_code& ec) {
      if (length) body_.expected = std::min(body_.expected, *length);
      ec = {};
    }

    template <class Buffers>
    std::size_t put(const Buffers& buffers, beast::error_code& ec) {
      std::size_t taken = 0;
      for (auto piece : beast::buffers_range_ref(buffers)) {
        std::string_view data(static_cast<const char*>(piece.data()), piece.size());
        if (auto growth = append_leased(body_.bytes, *body_.lease, data, body_.expected);
            growth != BodyGrowth::Fits) {
          body_.refused = growth;
          ec = make_error_code(boost::system::errc::no_buffer_space);
          return taken;
        }
        taken += piece.size();
      }
      ec = {};
      return taken;
    }

    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
};

using Parser = bhttp::request_parser<LeasedBody>;

// Success or the write's error.
template <class Stream>
asio::awaitable<boost::system::error_code> send(Stream& stream, Reply reply, bool keep_alive,
                                                const Limits& limits, Watchdog& watchdog,
                                                bool head_request = false) {
  bhttp::response<bhttp::string_body> res{static_cast<bhttp::status>(reply.status), 11};
  for (auto& [name, value] : reply.headers) res.insert(name, value);
  res.body() = std::move(reply.body);
  res.keep_alive(keep_alive);
  // A 204 carries no body and no Content-Length.
  if (reply.status != 204) res.prepare_payload();
  // The answer to HEAD names the length of the body it leaves out.
  if (head_request) res.body().clear();
  watchdog.expires_after(limits.write_deadline);
  auto [ec, n] = co_await bhttp::async_write(stream, res, tuple);
  // `reply.held_work` goes with this frame: the bytes it stands for are written.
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

enum class Coding { None, Chunked, Unsupported, Unsound };

// The request's transfer codings. Chunked not last leaves the body's end
// unknown (Unsound: 400); chunked after any other coding asks for one this
// server does not decode (Unsupported: 501), which must not be passed over.
Coding transfer_coding(const Parser& parser) {
  const auto& fields = parser.get();
  if (fields.count(bhttp::field::transfer_encoding) == 0) return Coding::None;
  if (!parser.chunked()) return Coding::Unsound;
  std::size_t codings = 0;
  bool other = false;
  auto [first, last] = fields.equal_range(bhttp::field::transfer_encoding);
  for (auto field = first; field != last; ++field) {
    for (const auto& coding : bhttp::ext_list(field->value())) {
      ++codings;
      if (!beast::iequals(coding.first, "chunked")) other = true;
    }
  }
  if (other) return Coding::Unsupported;
  return codings == 1 ? Coding::Chunked : Coding::Unsound;  // chunked twice
}

Reply coding_not_implemented() {
  return error_reply(501, "NOT_IMPLEMENTED",
                     "Transfer codings other than chunked are not supported");
}

// What the parser left unparsed when it asked for more bytes inside a chunked
// body: a chunk-size line still without its end, or the trailer section after
// the last chunk. Either is kept whole until it ends, so each is bounded: the
// line by kMaxChunkLine (bad_chunk_extension: 400), the trailer by what the
// header section left of the header limit (header_limit: 431).
beast::error_code check_unparsed(const beast::flat_buffer& buffer, std::size_t trailer_room) {
  std::string_view rest(static_cast<const char*>(buffer.data().data()), buffer.size());
  // The CRLF that ends the previous chunk's data is parsed with the next line.
  if (rest.substr(0, 2) == "\r\n") rest.remove_prefix(2);
  const auto line_end = rest.find("\r\n");
  if (line_end == std::string_view::npos || line_end > kMaxChunkLine) {
    if (rest.size() > kMaxChunkLine + 2) return bhttp::error::bad_chunk_extension;
    return {};
  }
  // A whole line that still needs more is the last chunk's: the trailer follows.
  if (rest.size() > trailer_room) return bhttp::error::header_limit;
  return {};
}

// Parses what is buffered and reads more until the parser makes progress,
// with the bounds of check_unparsed. Errors as the parser or the socket give
// them; end_of_stream when the peer's sending ended before the body did
// (partial_message once the parser has seen some of it).
template <class Stream>
asio::awaitable<beast::error_code> read_body_some(Stream& stream, beast::flat_buffer& buffer,
                                                  Parser& parser, std::size_t trailer_room) {
  for (;;) {
    if (buffer.size() != 0) {
      beast::error_code ec;
      buffer.consume(parser.put(buffer.data(), ec));
      if (ec != bhttp::error::need_more) co_return ec;
      if (auto refused = check_unparsed(buffer, trailer_room)) co_return refused;
    }
    auto [ec, n] = co_await stream.async_read_some(buffer.prepare(kBodyRead), tuple);
    buffer.commit(n);
    if (ec == asio::error::eof && n == 0) {
      beast::error_code eof;
      parser.put_eof(eof);
      co_return eof ? eof : beast::error_code(bhttp::error::partial_message);
    }
    if (ec && n == 0) co_return ec;
  }
}

// Drops the empty lines (CRLF, or a bare LF) that may come before a request
// line, reading until something else arrives. A read error ends the
// connection quietly: nothing was asked yet.
template <class Stream>
asio::awaitable<bool> skip_empty_lines(Stream& stream, beast::flat_buffer& buffer) {
  for (;;) {
    std::string_view seen(static_cast<const char*>(buffer.data().data()), buffer.size());
    std::size_t skip = 0;
    for (;;) {
      if (seen.substr(skip, 2) == "\r\n") {
        skip += 2;
      } else if (seen.substr(skip, 1) == "\n") {
        skip += 1;
      } else {
        break;
      }
    }
    const std::string_view rest = seen.substr(skip);
    const bool request_begins = rest.size() > 1 || (rest.size() == 1 && rest[0] != '\r');
    buffer.consume(skip);
    if (request_begins) co_return true;
    auto [ec, n] = co_await stream.async_read_some(buffer.prepare(4096), tuple);
    buffer.commit(n);
    if (ec && n == 0) co_return false;
  }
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
// before the client reads it. Our sending ends first (over TLS with its
// close_notify, so that the peer sees a clean end), then a bounded amount of
// what still arrives is read from the socket and dropped undecrypted.
template <class Stream>
asio::awaitable<void> close_after_refusal(Stream& stream, Watchdog& watchdog) {
  if constexpr (!std::is_same_v<Stream, PlainStream>) {
    // The peer's close_notify is not waited for: it is still sending.
    SSL* ssl = stream.native_handle();
    SSL_set_shutdown(ssl, SSL_get_shutdown(ssl) | SSL_RECEIVED_SHUTDOWN);
    watchdog.expires_after(kCloseNotifyDeadline);
    auto [ec] = co_await stream.async_shutdown(tuple);
    (void)ec;
  }
  shutdown_tcp_send(stream);
  watchdog.expires_after(kDrainDeadline);
  auto& socket = beast::get_lowest_layer(stream);
  std::vector<char> sink(64 * 1024);
  std::size_t dropped = 0;
  while (dropped < kDrainBytes) {
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(sink), tuple);
    if (ec) break;
    dropped += n;
  }
}

// Frees what a refused body took, before the refusal goes out.
void drop_body(Parser& parser) {
  auto& body = parser.get().body();
  body.bytes = std::string();
  body.lease->release();
}

// While it lives, the watchdog's expiry cancels the socket's reads instead of
// closing it, so that a stalled body can still be answered.
class AnswerOnExpiry {
 public:
  AnswerOnExpiry(Watchdog& watchdog, asio::ip::tcp::socket& socket)
      : watchdog_(watchdog), socket_(socket) {
    watchdog_.cancel_on_expiry(socket_);
  }
  ~AnswerOnExpiry() { watchdog_.close_on_expiry(socket_); }
  AnswerOnExpiry(const AnswerOnExpiry&) = delete;
  AnswerOnExpiry& operator=(const AnswerOnExpiry&) = delete;

 private:
  Watchdog& watchdog_;
  asio::ip::tcp::socket& socket_;
};

enum class BodyEnd { Read, Answered, Gone };

// Reads the rest of the body; on a refusal answers it and ends the sending.
// `trailer_room`: what the header section left of the header limit, for the
// trailer section of a chunked body.
template <class Stream>
asio::awaitable<BodyEnd> read_body(Stream& stream, beast::flat_buffer& buffer, Parser& parser,
                                   const Limits& limits, Watchdog& watchdog,
                                   std::size_t trailer_room) {
  auto& socket = beast::get_lowest_layer(stream);
  Reply refusal;
  bool drain = true;
  {
    AnswerOnExpiry answer_stalls(watchdog, socket);
    for (;;) {
      if (parser.is_done()) co_return BodyEnd::Read;
      // The deadline counts from the last bytes that arrived.
      watchdog.expires_after(limits.body_deadline);
      auto ec = co_await read_body_some(stream, buffer, parser, trailer_room);
      if (ec == asio::error::operation_aborted && watchdog.expired()) {
        refusal = body_stalled(limits.body_deadline);
        break;
      }
      if (ec == bhttp::error::body_limit) {
        refusal = body_too_large(limits.max_body_bytes);
        drain = false;
        break;
      }
      if (ec == boost::system::errc::no_buffer_space) {
        auto limit = parser.get().body().lease->ceiling();
        refusal = parser.get().body().refused == BodyGrowth::LargerThanBudget
                      ? body_larger_than_budget(limit)
                      : body_budget_exhausted(limit);
        break;
      }
      if (ec == bhttp::error::header_limit) {
        refusal = header_list_too_large();  // the trailer section
        break;
      }
      if (ec == bhttp::error::bad_chunk_extension) {
        refusal = malformed();  // a chunk line past its bound
        break;
      }
      if (connection_gone(ec)) co_return BodyEnd::Gone;
      // A broken chunk, or the peer's end of sending inside the body: the
      // peer may still read, so it hears why before the close.
      if (ec) {
        refusal = malformed();
        drain = false;
        break;
      }
    }
  }
  drop_body(parser);
  if (co_await send(stream, std::move(refusal), false, limits, watchdog)) co_return BodyEnd::Gone;
  if (drain) {
    co_await close_after_refusal(stream, watchdog);
  } else {
    close(stream);
  }
  co_return BodyEnd::Answered;
}

template <class Stream>
asio::awaitable<void> serve(Stream& stream, beast::flat_buffer& buffer, const Service& service,
                            const Limits& limits, Watchdog& watchdog, std::uint64_t connection) {
  // A chunk-size line that ends still counts against its bound.
  auto chunk_line = [](std::uint64_t, std::string_view extensions, beast::error_code& ec) {
    if (extensions.size() > kMaxChunkLine) ec = bhttp::error::bad_chunk_extension;
  };
  for (;;) {
    Parser parser;
    parser.on_chunk_header(chunk_line);
    parser.header_limit(limits.max_header_bytes);
    parser.body_limit(limits.max_body_bytes);
    auto lease = std::make_shared<BodyLease>(limits.body_budget);
    parser.get().body().lease = lease;
    parser.get().body().expected = limits.max_body_bytes;

    watchdog.expires_after(limits.keep_alive);
    if (!co_await skip_empty_lines(stream, buffer)) co_return;
    auto [ec, n] = co_await bhttp::async_read_header(stream, buffer, parser, tuple);
    if (ec == bhttp::error::header_limit) {
      co_await send(stream, header_list_too_large(), false, limits, watchdog);
      co_return close(stream);
    }
    if (ec == bhttp::error::body_limit) {
      // The parser checks a declared Content-Length against the limit with the headers.
      co_await send(stream, body_too_large(limits.max_body_bytes), false, limits, watchdog);
      co_return co_await close_after_refusal(stream, watchdog);
    }
    if (ec == bhttp::error::end_of_stream || ec == asio::error::eof ||
        ec == asio::ssl::error::stream_truncated || connection_gone(ec)) {
      co_return;
    }
    const Coding coding = ec ? Coding::Unsound : transfer_coding(parser);
    if (ec || coding == Coding::Unsound) {
      co_await send(stream, malformed(), false, limits, watchdog);
      co_return close(stream);
    }
    if (coding == Coding::Unsupported) {
      co_await send(stream, coding_not_implemented(), false, limits, watchdog);
      co_return co_await close_after_refusal(stream, watchdog);
    }

    const auto& head = parser.get();
    bool keep_alive = head.keep_alive();
    if (auto length = parser.content_length(); length && *length > limits.max_body_bytes) {
      co_await send(stream, body_too_large(limits.max_body_bytes), false, limits, watchdog);
      co_return co_await close_after_refusal(stream, watchdog);
    }
    if (auto length = parser.content_length(); length && *length > lease->ceiling()) {
      // No wait would ever make room for it.
      co_await send(stream, body_larger_than_budget(lease->ceiling()), false, limits, watchdog);
      co_return co_await close_after_refusal(stream, watchdog);
    }
    if (!parser.is_done()) {
      if (beast::iequals(head[bhttp::field::expect], "100-continue")) {
        bhttp::response<bhttp::empty_body> go_on{bhttp::status::continue_, 11};
        watchdog.expires_after(limits.write_deadline);
        auto [wec, wn] = co_await bhttp::async_write(stream, go_on, tuple);
        if (wec) co_return;
      }
      const std::size_t trailer_room =
          limits.max_header_bytes - std::min<std::size_t>(n, limits.max_header_bytes);
      if (co_await read_body(stream, buffer, parser, limits, watchdog, trailer_room) !=
          BodyEnd::Read) {
        co_return;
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
    request.body = std::move(message.body().bytes);
    request.held_body = std::move(message.body().lease);
    lease.reset();
    request.connection = connection;

    bool head_request = request.method == "HEAD";
    request.abandoned = std::make_shared<std::atomic<bool>>(false);
    Reply reply;
    {
      PeerCloseWatch watch(beast::get_lowest_layer(stream), request.abandoned);
      reply = co_await service(std::move(request));
    }
    if (co_await send(stream, std::move(reply), keep_alive, limits, watchdog, head_request)) {
      co_return;
    }
    if (!keep_alive) co_return close(stream);
  }
}

}  // namespace

asio::awaitable<void> serve_http1(PlainStream& stream, beast::flat_buffer& buffer,
                                  const Service& service, const Limits& limits, Watchdog& watchdog,
                                  std::uint64_t connection) {
  return serve(stream, buffer, service, limits, watchdog, connection);
}

asio::awaitable<void> serve_http1(TlsStream& stream, beast::flat_buffer& buffer,
                                  const Service& service, const Limits& limits, Watchdog& watchdog,
                                  std::uint64_t connection) {
  return serve(stream, buffer, service, limits, watchdog, connection);
}

}  // namespace plotforge::server::http
