/*
 * Raw test clients that talk to the service over a loopback socket. exchange connects, then passes
 * the socket to the plain or TLS path. Each path writes the bytes, ends its sending side as
 * ClientEnd says, and reads until the server closes or the deadline passes; exchange then closes
 * the socket. H2Client drives an nghttp2 client session through memory buffers. request queues a
 * request, and run sends the queued frames and feeds received bytes back to the session. The
 * session's callbacks fill responses, goaway and closed through the client pointer passed as user
 * data, so a client must stay at one address, which is why copying is deleted.
 */
#include "support/wire.hpp"

#include "support/loopback.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace plotforge::testing {
namespace {

using Clock = std::chrono::steady_clock;

std::chrono::milliseconds since(Clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
}

// Clamped at 0 because a negative poll timeout would wait forever; a passed deadline makes poll
// return at once.
int wait_ms(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

// Reads until the peer closes (true) or `deadline` passes (false), keeping
// what arrives in `into` when given.
bool read_until_closed(int fd, Clock::time_point deadline, std::string* into) {
  // A timeout or poll error gives false; recv returning 0 (FIN) or an error such as a reset gives
  // true.
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, wait_ms(deadline)) <= 0) return false;
    char buf[4096];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return true;
    if (into) into->append(buf, static_cast<std::size_t>(n));
  }
}

Exchange exchange_plain(int fd, const std::string& bytes, ClientEnd end,
                        std::chrono::milliseconds wait) {
  Exchange result;
  auto start = Clock::now();
  // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of SIGPIPE.
  send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  // On plain TCP, HalfClose and CloseNotify both send FIN.
  if (end != ClientEnd::KeepOpen) shutdown(fd, SHUT_WR);
  result.closed = read_until_closed(fd, start + wait, &result.reply);
  result.took = since(start);
  return result;
}

Exchange exchange_tls(int fd, const std::string& bytes, ClientEnd end,
                      std::chrono::milliseconds wait) {
  Exchange result;
  // A write to a connection the server already closed must fail, not kill us.
  signal(SIGPIPE, SIG_IGN);
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  // No verification, since the service's certificate is self-signed.
  SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);
  // The ALPN list uses wire format, a length byte (8) followed by "http/1.1"; sizeof minus 1
  // leaves out the string terminator.
  static const unsigned char alpn[] = "\x08http/1.1";
  SSL_CTX_set_alpn_protos(ctx, alpn, sizeof alpn - 1);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  // If the handshake fails, the result stays at its defaults: not closed, no reply, took 0.
  if (SSL_connect(ssl) == 1) {
    auto start = Clock::now();
    SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (end == ClientEnd::CloseNotify) SSL_shutdown(ssl);
    if (end == ClientEnd::HalfClose) shutdown(fd, SHUT_WR);
    auto deadline = start + wait;
    for (;;) {
      // Bytes OpenSSL has already decrypted do not show up in poll, so poll is used only when none
      // are pending.
      if (SSL_pending(ssl) == 0) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, wait_ms(deadline)) <= 0) break;
      }
      char buf[4096];
      int n = SSL_read(ssl, buf, sizeof buf);
      if (n <= 0) {
        int error = SSL_get_error(ssl, n);
        // WANT_READ means a record is still incomplete, so the loop polls for more.
        if (error == SSL_ERROR_WANT_READ) continue;
        // ZERO_RETURN is the server's close_notify; any other error ends the reading without it.
        result.close_notify = error == SSL_ERROR_ZERO_RETURN;
        break;
      }
      result.reply.append(buf, static_cast<std::size_t>(n));
    }
    // The TLS session ended (or the wait ran out); the connection is closed
    // only once the TCP stream ends too, which a server waiting for our
    // close_notify would put off.
    result.closed = read_until_closed(fd, deadline, nullptr);
    result.took = since(start);
  }
  SSL_free(ssl);
  SSL_CTX_free(ctx);
  return result;
}

}  // namespace

int connect_to(int port) { return connect_loopback(port); }

Exchange exchange(int port, const std::string& bytes, bool tls, ClientEnd end,
                  std::chrono::milliseconds wait) {
  int fd = connect_to(port);
  // A refused connection gives a default Exchange with closed false.
  if (fd < 0) return {};
  Exchange result = tls ? exchange_tls(fd, bytes, end, wait) : exchange_plain(fd, bytes, end, wait);
  close(fd);
  return result;
}

namespace {

struct H2Callbacks {
  static H2Client* self(void* p) { return static_cast<H2Client*>(p); }
  static int header(nghttp2_session*, const nghttp2_frame* f, const uint8_t* n, size_t nl,
                    const uint8_t* v, size_t vl, uint8_t, void* p) {
    std::string_view name(reinterpret_cast<const char*>(n), nl);
    std::string_view value(reinterpret_cast<const char*>(v), vl);
    // operator[] creates the stream's entry if needed; pseudo-headers other than :status are
    // dropped.
    auto& response = self(p)->responses[f->hd.stream_id];
    if (name == ":status") {
      response.status.assign(value);
    } else if (!name.starts_with(':')) {
      response.headers.emplace_back(name, value);
    }
    return 0;
  }
  static int data(nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t n, void* p) {
    self(p)->responses[id].body.append(reinterpret_cast<const char*>(d), n);
    return 0;
  }
  // error_code is 0 for a normal close and the RST_STREAM code otherwise.
  static int stream_close(nghttp2_session*, int32_t id, uint32_t error_code, void* p) {
    self(p)->responses[id].closed = true;
    self(p)->responses[id].error_code = error_code;
    return 0;
  }
  static int frame_recv(nghttp2_session*, const nghttp2_frame* f, void* p) {
    // A later GOAWAY overwrites the code of an earlier one.
    if (f->hd.type == NGHTTP2_GOAWAY) self(p)->goaway = f->goaway.error_code;
    return 0;
  }
};

}  // namespace

// fd_ is -1 when the connection is refused; the session is still created.
H2Client::H2Client(int port) : fd_(connect_to(port)) {
  nghttp2_session_callbacks* cbs;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_header_callback(cbs, H2Callbacks::header);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, H2Callbacks::data);
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, H2Callbacks::stream_close);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, H2Callbacks::frame_recv);
  // Room to send the header lists that the server must refuse.
  nghttp2_option* options;
  nghttp2_option_new(&options);
  // 1 << 27 is 134217728 bytes, so nghttp2 sends header blocks up to that size instead of refusing
  // them locally.
  nghttp2_option_set_max_send_header_block_length(options, std::size_t{1} << 27);
  // `this` becomes the user-data pointer each H2Callbacks function casts back.
  nghttp2_session_client_new2(&session_, cbs, this, options);
  nghttp2_option_del(options);
  nghttp2_session_callbacks_del(cbs);
  // The session itself sends the connection preface before these settings.
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, nullptr, 0);
}

H2Client::~H2Client() {
  nghttp2_session_del(session_);
  if (fd_ >= 0) close(fd_);
}

std::int32_t H2Client::request(const std::string& method, const std::string& path,
                               const Fields& extra) {
  auto nv = [](const std::string& n, const std::string& v) {
    // With no NO_COPY flag, nghttp2 copies names and values during the submit call, so these
    // pointers only need to live until it returns.
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(n.data())),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), n.size(), v.size(),
                      NGHTTP2_NV_FLAG_NONE};
  };
  static const std::string kMethod = ":method", kScheme = ":scheme", kAuthority = ":authority",
                           kPath = ":path", scheme = "http";
  std::vector<nghttp2_nv> fields = {nv(kMethod, method), nv(kScheme, scheme)};
  if (authority) fields.push_back(nv(kAuthority, *authority));
  fields.push_back(nv(kPath, path));
  for (const auto& [n, v] : extra) fields.push_back(nv(n, v));
  // This only queues HEADERS with END_STREAM; nothing reaches the socket until run().
  std::int32_t id =
      nghttp2_submit_request(session_, nullptr, fields.data(), fields.size(), nullptr, nullptr);
  // An empty entry marks the stream as open, so run() waits for it even before any frame arrives.
  responses[id];
  return id;
}

void H2Client::run(std::chrono::milliseconds limit, bool to_the_end) {
  auto deadline = Clock::now() + limit;
  for (;;) {
    const uint8_t* data;
    ssize_t n;
    // mem_send returns serialized bytes until the outgoing queue is empty; this also flushes
    // replies queued by the last mem_recv, such as SETTINGS acknowledgements.
    while ((n = nghttp2_session_mem_send(session_, &data)) > 0) {
      send(fd_, data, static_cast<std::size_t>(n), MSG_NOSIGNAL);
    }
    bool open = false;
    for (const auto& [id, r] : responses) open |= !r.closed;
    // With to_the_end, the loop ignores finished streams and reads until the server closes or the
    // limit passes, which lets a later GOAWAY arrive.
    if ((!open && !responses.empty() && !to_the_end) || closed) return;
    pollfd p{fd_, POLLIN, 0};
    // The limit is checked only here, so a server that keeps sending stops the loop once a poll
    // finds nothing by the deadline.
    if (poll(&p, 1, wait_ms(deadline)) <= 0) return;
    uint8_t buf[16384];
    ssize_t got = recv(fd_, buf, sizeof buf, 0);
    if (got <= 0) {
      closed = true;
      return;
    }
    // The session parses the bytes and calls the callbacks, which update responses, goaway and the
    // streams' close state.
    nghttp2_session_mem_recv(session_, buf, static_cast<std::size_t>(got));
  }
}

bool H2Client::send_raw(std::string_view frames) {
  // send may write only part, so the loop goes on from where the last write stopped.
  while (!frames.empty()) {
    ssize_t n = ::send(fd_, frames.data(), frames.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    frames.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace plotforge::testing
