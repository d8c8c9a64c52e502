#include "http/connection.hpp"

#include "http/body_budget.hpp"
#include "http/http2_test_client.hpp"
#include "http/listener.hpp"

// The integration tests' loopback connect, header-only.
#include "../../../../tests/support/loopback.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>

#include <nghttp2/nghttp2.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace plotforge::server::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The HTTP layer on a loopback port of its own, in this process, with the
// limits and the service of the test.
class Server {
 public:
  Server(Limits limits, Service service) {
    context_.service = std::make_shared<const Service>(std::move(service));
    context_.limits = std::move(limits);
    context_.pool = &pool_;
    auto bound = bind_listener(pool_.first(), {asio::ip::make_address_v4("127.0.0.1"), 0});
    EXPECT_TRUE(bound);
    acceptor_.emplace(std::move(*bound));
    port_ = acceptor_->local_endpoint().port();
    asio::co_spawn(pool_.first(), accept_loop(*acceptor_, context_), asio::detached);
  }
  ~Server() {
    std::promise<void> closed;
    asio::post(pool_.first(), [&] {
      boost::system::error_code ignored;
      acceptor_->close(ignored);
      closed.set_value();
    });
    closed.get_future().wait();
  }
  int port() const { return port_; }

 private:
  ExecutorPool pool_{2};
  ConnectionContext context_;
  std::optional<asio::ip::tcp::acceptor> acceptor_;
  int port_ = 0;
};

// Reads until the peer closes or `limit` passes.
std::string read_to_close(int fd, std::chrono::milliseconds limit, bool* closed = nullptr) {
  std::string got;
  auto deadline = Clock::now() + limit;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char buf[65536];
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      if (closed) *closed = true;
      break;
    }
    got.append(buf, static_cast<std::size_t>(n));
  }
  return got;
}

bool eventually(const std::function<bool()>& what, std::chrono::milliseconds limit = 10s) {
  auto deadline = Clock::now() + limit;
  while (!what()) {
    if (Clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

// A reply of `size` bytes whose charge says when the connection let it go.
struct ChargedReplies {
  std::atomic<int> made{0}, freed{0};
  Reply make(std::size_t size) {
    Reply reply = Reply::with_body(200, "image/svg+xml", std::string(size, 's'));
    ++made;
    reply.held_work = std::shared_ptr<const void>(new int(0), [this](const void* p) {
      delete static_cast<const int*>(p);
      ++freed;
    });
    return reply;
  }
};

// /big?n: a reply of n bytes; /slow?ms: 1000 bytes after holding the thread
// for ms; /wait?ms: 204 after ms without holding it; anything else 204. The
// connection of every request is kept.
struct TestService {
  ChargedReplies replies;
  std::mutex mutex;
  std::vector<std::uint64_t> connections;

  Service service() {
    return [this](Request request) -> asio::awaitable<Reply> {
      {
        std::lock_guard lock(mutex);
        connections.push_back(request.connection);
      }
      if (request.target.rfind("/slow?", 0) == 0) {
        // Work that holds the connection's own loop (as a handler that
        // renders in place does).
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::atoi(request.target.c_str() + 6)));
        co_return replies.make(1000);
      }
      if (request.target.rfind("/wait?", 0) == 0) {
        asio::steady_timer timer(co_await asio::this_coro::executor);
        timer.expires_after(std::chrono::milliseconds(std::atoi(request.target.c_str() + 6)));
        co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
        co_return Reply::empty(204);
      }
      if (request.target.rfind("/big?", 0) == 0) {
        std::size_t n = 0;
        std::from_chars(request.target.data() + 5, request.target.data() + request.target.size(),
                        n);
        co_return replies.make(n);
      }
      co_return Reply::empty(204);
    };
  }
};

// An HTTP/2 client with prior knowledge on a socket, reading only when told.
struct H2 : TestClient {
  H2(int port, const std::vector<nghttp2_settings_entry>& settings)
      : TestClient(settings), fd(connect_loopback(port)) {}
  ~H2() {
    if (fd >= 0) close(fd);
  }

  std::int32_t get(const std::string& path) {
    std::int32_t id = request("GET", path, nullptr);
    flush();
    return id;
  }

  void flush() {
    std::string out = output();
    send(fd, out.data(), out.size(), MSG_NOSIGNAL);
  }

  // Reads and answers until `done`, the server's close, or `limit`.
  void pump(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    auto deadline = Clock::now() + limit;
    while (!closed && !done()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      pollfd p{fd, POLLIN, 0};
      if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
      char buf[65536];
      ssize_t got = recv(fd, buf, sizeof buf, 0);
      if (got <= 0) {
        closed = true;
        return;
      }
      input(buf, static_cast<std::size_t>(got));
      flush();
    }
  }

  int fd;
  bool closed = false;
};

// A body that stops arriving is answered 408, its bytes freed.
TEST(Connection, Http1BodyThatStopsArrivingIsAnswered408) {
  Limits limits;
  limits.body_budget = std::make_shared<BodyBudget>(1 << 20);
  limits.body_deadline = 300ms;
  TestService service;
  Server server(limits, service.service());
  int fd = connect_loopback(server.port());
  ASSERT_GE(fd, 0);
  std::string head =
      "PUT /charts HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\n" + std::string(5000, ' ');
  send(fd, head.data(), head.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(eventually([&] { return limits.body_budget->in_use() > 0; }));
  bool closed = false;
  std::string reply = read_to_close(fd, 10s, &closed);
  close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 408", 0), 0u) << reply;
  EXPECT_NE(reply.find(R"("status":"408 Request Timeout")"), std::string::npos) << reply;
  EXPECT_TRUE(closed);
  EXPECT_EQ(limits.body_budget->in_use(), 0u);
  EXPECT_TRUE(service.connections.empty());
}

// A reader that never opens its window has its stream reset after the write
// deadline, the connection then sent away, and the reply freed.
TEST(Connection, Http2ZeroWindowReaderIsResetAndItsReplyFreed) {
  Limits limits;
  limits.write_deadline = 300ms;
  TestService service;
  Server server(limits, service.service());
  H2 client(server.port(), {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0}});
  std::int32_t id = client.get("/big?1000000");
  client.pump(10s, [&] { return client.responses[id].closed && client.goaway; });
  EXPECT_EQ(client.responses[id].status, "200");
  EXPECT_EQ(client.responses[id].body, "");
  EXPECT_EQ(client.responses[id].error_code, NGHTTP2_CANCEL);
  EXPECT_EQ(client.goaway, NGHTTP2_NO_ERROR);
  EXPECT_EQ(service.replies.made, 1);
  EXPECT_TRUE(eventually([&] { return service.replies.freed == 1; }));
}

// A reader that opens its window but never reads its socket: the write
// stalls, the connection is closed and its replies freed.
TEST(Connection, Http2UnreadSocketIsClosedAndItsRepliesFreed) {
  Limits limits;
  limits.write_deadline = 300ms;
  TestService service;
  Server server(limits, service.service());
  H2 client(server.port(), {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, (1u << 31) - 1}});
  nghttp2_submit_window_update(client.session, NGHTTP2_FLAG_NONE, 0, (1 << 30));
  for (int i = 0; i < 3; ++i) client.get("/big?33554432");
  // How many replies are made before the write deadline closes the
  // connection depends on how busy the machine is; every one made is freed
  // (none can be written whole: each is larger than the socket's buffers).
  EXPECT_TRUE(eventually([&] {
    int made = service.replies.made;
    return made >= 1 && service.replies.freed == made;
  }));
  bool closed = false;
  read_to_close(client.fd, 10s, &closed);
  EXPECT_TRUE(closed);
}

// A connection that closes frees its unsent replies at once, while another
// of its handlers still runs.
TEST(Connection, Http2ClosedConnectionFreesItsRepliesAtOnce) {
  TestService service;
  Server server(Limits{}, service.service());
  H2 client(server.port(), {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0}});
  client.get("/big?1000000");
  client.get("/big?1000000");
  client.get("/wait?8000");
  EXPECT_TRUE(eventually([&] { return service.replies.made == 2; }));
  close(client.fd);
  client.fd = -1;
  const auto closed = Clock::now();
  EXPECT_TRUE(eventually([&] { return service.replies.freed == 2; }, 6s));
  // Well before the handler that still runs ends.
  EXPECT_LT(Clock::now() - closed, 6s);
}

// Time the connection's own loop spends in handlers is not the peer's: a
// reader that takes everything is served, however long the loop was busy.
TEST(Connection, Http2BusyLoopIsNotAStalledPeer) {
  Limits limits;
  limits.write_deadline = 300ms;
  TestService service;
  Server server(limits, service.service());
  H2 client(server.port(), {});
  std::vector<std::int32_t> ids;
  for (int i = 0; i < 6; ++i) ids.push_back(client.get("/slow?250"));
  client.pump(20s, [&] {
    for (auto id : ids) {
      if (!client.responses[id].closed) return false;
    }
    return true;
  });
  for (auto id : ids) {
    EXPECT_EQ(client.responses[id].body.size(), 1000u) << id;
    EXPECT_EQ(client.responses[id].error_code, NGHTTP2_NO_ERROR) << id;
  }
  EXPECT_FALSE(client.closed);
  EXPECT_FALSE(client.goaway);
}

// Replies keep what they are charged to until their bytes are written, and
// requests name their connection, in both protocols.
TEST(Connection, RepliesHoldTheirChargeUntilWrittenAndRequestsNameTheirConnection) {
  TestService service;
  Server server(Limits{}, service.service());
  constexpr std::size_t kBig = 32u << 20;  // far more than the socket buffers take

  int h1 = connect_loopback(server.port());
  std::string two = "GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /big?" + std::to_string(kBig) +
                    " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  send(h1, two.data(), two.size(), MSG_NOSIGNAL);
  EXPECT_TRUE(eventually([&] { return service.replies.made == 1; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(service.replies.freed, 0);
  std::string all = read_to_close(h1, 20s);
  close(h1);
  EXPECT_GT(all.size(), kBig);
  EXPECT_TRUE(eventually([&] { return service.replies.freed == 1; }));

  H2 h2(server.port(), {{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, (1u << 31) - 1}});
  nghttp2_submit_window_update(h2.session, NGHTTP2_FLAG_NONE, 0, (1 << 30));
  std::int32_t small = h2.get("/a");
  std::int32_t big = h2.get("/big?" + std::to_string(kBig));
  EXPECT_TRUE(eventually([&] { return service.replies.made == 2; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(service.replies.freed, 1);
  h2.pump(20s, [&] { return h2.responses[big].closed && h2.responses[small].closed; });
  EXPECT_EQ(h2.responses[big].body.size(), kBig);
  EXPECT_TRUE(eventually([&] { return service.replies.freed == 2; }));

  std::lock_guard lock(service.mutex);
  ASSERT_EQ(service.connections.size(), 4u);
  EXPECT_NE(service.connections[0], 0u);
  EXPECT_EQ(service.connections[0], service.connections[1]);
  EXPECT_NE(service.connections[2], service.connections[0]);
  EXPECT_NE(service.connections[2], 0u);
  EXPECT_EQ(service.connections[2], service.connections[3]);
}

}  // namespace
}  // namespace plotforge::server::http
