#include "http/connection.hpp"

#include "error_response.hpp"
#include "http/http1.hpp"
#include "http/http2_session.hpp"

#include <core/log.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>

#include <sys/ioctl.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <functional>

namespace asio = boost::asio;
namespace beast = boost::beast;

namespace plotforge::server::http {

namespace {

using namespace std::chrono_literals;
constexpr auto tuple = asio::as_tuple(asio::use_awaitable);
constexpr std::string_view kPreface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
constexpr std::size_t kWriteChunk = 1 << 20;
constexpr auto kTlsCloseDeadline = 5s;

// Unique over the process, never 0.
std::uint64_t next_connection_id() {
  static std::atomic<std::uint64_t> last{0};
  return last.fetch_add(1, std::memory_order_relaxed) + 1;
}

// The HTTP/2 side of a connection. The reader and the writer are two tasks on
// the connection's strand; handlers run on the worker pool and hand their
// replies back through the strand.
template <class Stream>
struct Http2Connection : std::enable_shared_from_this<Http2Connection<Stream>> {
  Http2Connection(Stream& s, const ConnectionContext& c, Watchdog& w, asio::any_io_executor strand)
      : stream(s), context(c), watchdog(w), wake_timer(strand) {}

  Stream& stream;
  const ConnectionContext& context;
  Watchdog& watchdog;  // closes the socket when a write is not taken in time
  std::unique_ptr<Http2Session> session;
  asio::steady_timer wake_timer;
  bool dirty = false;   // output may be pending
  bool reading = true;  // the reader still runs
  bool writing = true;  // the writer still runs
  // Since when no stream has been open (as last seen by the writer).
  std::chrono::steady_clock::time_point idle_since = std::chrono::steady_clock::now();
  std::uint64_t streams_seen = 0;

  void wake() {
    dirty = true;
    wake_timer.cancel();
  }

  void dispatch(std::int32_t id, Request request, asio::any_io_executor strand) {
    auto self = this->shared_from_this();
    const Service& service = *context.service;
    // Bodies (store requests) take real work to decode: spread them over the
    // pool. Bodiless requests stay on this loop, where replies finishing
    // together leave in one write instead of a hop between threads each.
    auto where = request.body.empty() ? strand : context.pool->next();
    asio::co_spawn(where, service(std::move(request)),
                   asio::bind_executor(strand, [self, id](std::exception_ptr error, Reply reply) {
                     // Once the connection is done the reply (and what it
                     // holds) is dropped here.
                     if (!self->writing || !self->session) return;
                     if (error) {
                       reply = error_reply(500, "INTERNAL_SERVER_ERROR", "request handler failed");
                     }
                     self->session->submit_reply(id, std::move(reply));
                     self->wake();
                   }));
  }

  asio::awaitable<void> write_loop() {
    std::string out;
    for (;;) {
      out.clear();
      dirty = false;
      auto now = std::chrono::steady_clock::now();
      auto next_deadline = session->check_deadlines(now);
      session->drain(out, kWriteChunk);
      if (!out.empty()) {
        // A peer that does not read what it asked for has the connection
        // closed under it, which frees every reply it holds.
        watchdog.expires_after(context.limits.write_deadline);
        auto [ec, n] = co_await asio::async_write(stream, asio::buffer(out), tuple);
        if (ec) break;
        continue;
      }
      watchdog.expires_never();
      if (!reading || (!session->want_read() && !session->want_write())) break;
      if (dirty) continue;
      // With no stream open the connection only holds a descriptor: after the
      // keep-alive time it is told to go away.
      if (session->has_open_streams() || session->streams_begun() != streams_seen) {
        idle_since = now;
        streams_seen = session->streams_begun();
      }
      bool idle = !session->has_open_streams();
      auto idle_deadline = idle_since + context.limits.keep_alive;
      if (idle && now >= idle_deadline) {
        session->go_away(NGHTTP2_NO_ERROR);
        continue;
      }
      wake_timer.expires_at(
          std::min(idle ? idle_deadline : asio::steady_timer::time_point::max(), next_deadline));
      co_await wake_timer.async_wait(tuple);
    }
    writing = false;
    boost::system::error_code ignored;
    beast::get_lowest_layer(stream).shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(stream).close(ignored);
  }

  asio::awaitable<void> read_loop(beast::flat_buffer& buffer) {
    auto first = buffer.data();
    bool ok = session->feed(static_cast<const std::uint8_t*>(first.data()), first.size());
    buffer.consume(buffer.size());
    wake();
    std::vector<std::uint8_t> chunk(256 * 1024);
    while (ok && writing) {
      auto [ec, n] = co_await stream.async_read_some(asio::buffer(chunk), tuple);
      if (ec) break;
      ok = session->feed(chunk.data(), n);
      wake();
    }
    reading = false;
    session->abandon_streams();
    wake();
  }
};

template <class Stream>
asio::awaitable<void> serve_http2(Stream& stream, beast::flat_buffer& buffer,
                                  const ConnectionContext& context, Watchdog& watchdog,
                                  std::uint64_t connection) {
  auto strand = co_await asio::this_coro::executor;
  // Idle HTTP/2 connections are sent away by the writer, after the keep-alive time.
  watchdog.expires_never();
  auto conn = std::make_shared<Http2Connection<Stream>>(stream, context, watchdog, strand);
  std::weak_ptr<Http2Connection<Stream>> weak = conn;
  conn->session = std::make_unique<Http2Session>(
      context.limits,
      [weak, strand](std::int32_t id, Request request) {
        if (auto c = weak.lock()) c->dispatch(id, std::move(request), strand);
      },
      connection);

  // The writer runs beside the reader; the connection ends when both have.
  asio::steady_timer writer_done(strand, asio::steady_timer::time_point::max());
  asio::co_spawn(strand, conn->write_loop(),
                 [&writer_done](std::exception_ptr) { writer_done.cancel(); });
  co_await conn->read_loop(buffer);
  if (conn->writing) co_await writer_done.async_wait(tuple);
  // Handlers still running keep `conn`, not what the connection held: the
  // unsent replies and bodies go now (and their replies are dropped as they
  // come, see dispatch).
  conn->session.reset();
}

bool alpn_is_h2(TlsStream& stream) {
  const unsigned char* proto = nullptr;
  unsigned len = 0;
  SSL_get0_alpn_selected(stream.native_handle(), &proto, &len);
  return std::string_view(reinterpret_cast<const char*>(proto), proto ? len : 0) == "h2";
}

// Closes `socket` when the watchdog expires; ends the watch on destruction.
class WatchScope {
 public:
  explicit WatchScope(asio::ip::tcp::socket& socket)
      : watch_(std::make_shared<Watchdog>(socket.get_executor())) {
    watch_->close_on_expiry(socket);
    asio::co_spawn(socket.get_executor(), Watchdog::run(watch_), asio::detached);
  }
  ~WatchScope() { watch_->stop(); }
  WatchScope(const WatchScope&) = delete;
  WatchScope& operator=(const WatchScope&) = delete;

  Watchdog& operator*() { return *watch_; }

  // Ends the connection from any thread: its deadline passes now, on its
  // own loop.
  [[nodiscard]] std::function<void()> expire_from_anywhere(asio::any_io_executor loop) const {
    return [loop, weak = std::weak_ptr<Watchdog>(watch_)] {
      asio::post(loop, [weak] {
        if (auto watch = weak.lock()) watch->expires_at(Watchdog::Clock::now());
      });
    };
  }

 private:
  std::shared_ptr<Watchdog> watch_;
};

// Whether what the client sent so far holds its whole first TLS record (the
// ClientHello), as a real client sends it, unlike one that stalls within it.
bool holds_whole_tls_record(asio::ip::tcp::socket& socket) {
  unsigned char head[5];
  const ssize_t n = ::recv(socket.native_handle(), head, sizeof head, MSG_PEEK | MSG_DONTWAIT);
  if (n != static_cast<ssize_t>(sizeof head) || head[0] != 0x16) return false;  // handshake record
  const std::size_t length = std::size_t{head[3]} << 8 | head[4];
  int available = 0;
  if (::ioctl(socket.native_handle(), FIONREAD, &available) != 0) return false;
  return static_cast<std::size_t>(available) >= sizeof head + length;
}

}  // namespace

asio::awaitable<void> run_connection(asio::ip::tcp::socket socket, const ConnectionContext& context,
                                     std::shared_ptr<ConnectionGate::Slot> slot) {
  // Stopped (by its destructor) only after every stream below is gone.
  WatchScope watch(socket);
  Watchdog& watchdog = *watch;
  const std::uint64_t connection = next_connection_id();
  beast::flat_buffer buffer;
  // Until its first bytes (or its handshake), a connection may be cut short:
  // by its deadline, or by the gate when newer ones need its place.
  if (slot) slot->on_evict(watch.expire_from_anywhere(socket.get_executor()));
  watchdog.expires_after(context.first_bytes_deadline);
  // Nothing is allocated for a connection that has sent nothing yet.
  {
    auto [ec] = co_await socket.async_wait(asio::socket_base::wait_read, tuple);
    if (ec) co_return;
  }

  if (context.tls) {
    if (slot) slot->looked_at(holds_whole_tls_record(socket));
    TlsStream stream(std::move(socket), *context.tls);
    watchdog.close_on_expiry(beast::get_lowest_layer(stream));
    auto [ec] = co_await stream.async_handshake(asio::ssl::stream_base::server, tuple);
    if (ec) {
      core::log::debug(kLogTarget, "TLS handshake failed: " + ec.message());
      co_return;
    }
    if (slot && !slot->started()) co_return;
    if (alpn_is_h2(stream)) {
      co_await serve_http2(stream, buffer, context, watchdog, connection);
    } else {
      co_await serve_http1(stream, buffer, *context.service, context.limits, watchdog, connection);
    }
    // Our close_notify goes out, but the peer's is not waited for: a peer
    // that sent a broken request, or went away, may never send one, and
    // nothing it could still say is read. A peer that already went away
    // cannot take ours either; ignore errors.
    SSL_set_shutdown(stream.native_handle(),
                     SSL_get_shutdown(stream.native_handle()) | SSL_RECEIVED_SHUTDOWN);
    watchdog.expires_after(kTlsCloseDeadline);
    auto [sec] = co_await stream.async_shutdown(tuple);
    (void)sec;
    co_return;
  }

  // Plain TCP: HTTP/2 with prior knowledge opens with the connection preface;
  // anything else is HTTP/1.1.
  for (;;) {
    std::string_view seen(static_cast<const char*>(buffer.data().data()), buffer.size());
    std::size_t m = std::min(seen.size(), kPreface.size());
    if (seen.substr(0, m) != kPreface.substr(0, m)) {
      co_await serve_http1(socket, buffer, *context.service, context.limits, watchdog, connection);
      co_return;
    }
    if (m == kPreface.size()) {
      co_await serve_http2(socket, buffer, context, watchdog, connection);
      co_return;
    }
    auto [ec, n] = co_await socket.async_read_some(buffer.prepare(4096), tuple);
    if (ec) co_return;
    buffer.commit(n);
    if (slot && !slot->started()) co_return;
  }
}

}  // namespace plotforge::server::http
