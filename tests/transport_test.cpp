// The HTTP layer of the real binary: protocol choice, body limits, Expect,
// and bad input that must not disturb other clients.
#include "support/client.hpp"
#include "support/service.hpp"
#include "support/wire.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <vector>

namespace plotforge::testing {
namespace {

using namespace std::chrono_literals;

// Sends `bytes` and reads until the server closes or `wait_ms` pass.
std::string exchange(int port, const std::string& bytes, int wait_ms = 2000) {
  return exchange(port, bytes, false, ClientEnd::KeepOpen, std::chrono::milliseconds(wait_ms))
      .reply;
}

TEST(Transport, ProtocolChoice) {
  Service plain(Env{{"NO_GPU", "1"}});
  Service tls(tls_env({{"NO_GPU", "1"}}));
  ASSERT_TRUE(plain.listening() && tls.listening());
  EXPECT_TRUE(tls.output().find("listening on https://127.0.0.1:") != std::string::npos);

  const struct {
    const Service* service;
    Protocol protocol;
    int version;
  } cases[] = {
      {&plain, Protocol::Http1, 11}, {&plain, Protocol::Http2, 2}, {&tls, Protocol::Http1, 11},
      {&tls, Protocol::Http2, 2},    {&tls, Protocol::NoAlpn, 11},
  };
  for (const auto& c : cases) {
    Call call{"GET", c.service->url("/graph?")};
    call.protocol = c.protocol;
    Answer a = fetch(call);
    EXPECT_EQ(a.status, 204) << a.error;
    EXPECT_EQ(a.http_version, c.version);
  }
}

TEST(Transport, BodiesOverTheLimitAre413BeforeTheyAreRead) {
  Service s(Env{{"PLOTFORGE_MAX_BODY_BYTES", "1000"}});
  ASSERT_TRUE(s.listening());
  std::string small(1000, ' '), large(5000, ' ');
  for (Protocol p : {Protocol::Http1, Protocol::Http2}) {
    Call call{"PUT", s.url("/charts")};
    call.protocol = p;
    call.body = large;
    Answer a = fetch(call);
    EXPECT_EQ(a.status, 413) << a.error << a.body << (p == Protocol::Http2 ? " h2" : " h1");
    EXPECT_EQ(a.header("content-type"), "application/json");
    EXPECT_NE(a.body.find(R"("status":"413 Payload Too Large")"), std::string::npos) << a.body;
    // At the limit the body is read (and refused as JSON, since it is blank).
    call.body = small;
    EXPECT_EQ(fetch(call).status, 400);
  }
  // Announced with Expect: 100-continue, the refusal comes before the body.
  Call expect{"PUT", s.url("/charts"), {"Expect: 100-continue"}};
  expect.body = large;
  Answer expected = fetch(expect);
  EXPECT_EQ(expected.status, 413) << expected.body;
  // Chunked, without a length: refused once the limit is passed.
  Call chunked{"PUT", s.url("/charts"), {"Transfer-Encoding: chunked"}};
  chunked.body = large;
  EXPECT_EQ(fetch(chunked).status, 413);
  EXPECT_EQ(fetch({"GET", s.url("/graph?")}).status, 204);
}

TEST(Transport, ExpectContinueIsAnswered) {
  Service s(Env{});
  ASSERT_TRUE(s.listening());
  std::string request =
      "PUT /charts HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
      "Content-Length: 1\r\nExpect: 100-continue\r\n\r\n";
  int fd = connect_to(s.port());
  send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  pollfd p{fd, POLLIN, 0};
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  char buf[256];
  ssize_t n = recv(fd, buf, sizeof buf, 0);
  ASSERT_GT(n, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)).rfind("HTTP/1.1 100 Continue\r\n", 0),
            0u);
  send(fd, "{", 1, MSG_NOSIGNAL);
  ASSERT_EQ(poll(&p, 1, 3000), 1);
  n = recv(fd, buf, sizeof buf, 0);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)).rfind("HTTP/1.1 400 Bad Request\r\n", 0),
            0u);
  close(fd);
}

TEST(Transport, LargeBodiesStreamOverHttp2) {
  Service s(Env{});
  ASSERT_TRUE(s.listening());
  // 40 MB of JSON that the chart reader refuses only at its end.
  std::string body = "[\"" + std::string(40 << 20, 'a') + "\"";
  for (Protocol p : {Protocol::Http2, Protocol::Http1}) {
    Call call{"PUT", s.url("/charts")};
    call.protocol = p;
    call.body = body;
    Answer a = fetch(call);
    EXPECT_EQ(a.status, 400) << a.error;
  }
}

TEST(Transport, BadInputLeavesOtherClientsServed) {
  Service plain(Env{});
  Service tls(tls_env());
  ASSERT_TRUE(plain.listening() && tls.listening());

  // A client that stalls mid-request holds only its own connection.
  int stalled = connect_to(plain.port());
  std::string partial = "PUT /charts HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{";
  send(stalled, partial.data(), partial.size(), MSG_NOSIGNAL);
  int stalled_h2 = connect_to(plain.port());
  send(stalled_h2, "PRI * HTTP/2.0\r\n", 16, MSG_NOSIGNAL);

  std::string garbage(3000, '\x01');
  std::string reply = exchange(plain.port(), garbage);
  EXPECT_TRUE(reply.empty() || reply.rfind("HTTP/1.1 400", 0) == 0) << reply.substr(0, 40);
  // A bad HTTP/2 preface and garbage frames end in a GOAWAY or a close.
  exchange(plain.port(), "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + garbage, 500);
  // Plain HTTP on the TLS port: the handshake fails and the connection closes.
  std::string on_tls = exchange(tls.port(), "GET /graph? HTTP/1.1\r\nHost: localhost\r\n\r\n");
  EXPECT_EQ(on_tls.find("204"), std::string::npos);
  // Headers far beyond the layer's limit.
  std::string huge =
      "GET /graph? HTTP/1.1\r\nHost: localhost\r\nX-Big: " + std::string(200000, 'b') + "\r\n\r\n";
  std::string big = exchange(plain.port(), huge);
  EXPECT_TRUE(big.empty() || big.rfind("HTTP/1.1 431", 0) == 0) << big.substr(0, 40);
  Call h2_huge{"GET", plain.url("/graph?"), {"X-Big: " + std::string(200000, 'b')}};
  h2_huge.protocol = Protocol::Http2;
  EXPECT_NE(fetch(h2_huge).status, 204);

  for (const Service* s : {&plain, &tls}) {
    for (Protocol p : {Protocol::Http1, Protocol::Http2}) {
      Call ok{"GET", s->url("/graph?")};
      ok.protocol = p;
      EXPECT_EQ(fetch(ok).status, 204);
    }
  }
  EXPECT_TRUE(plain.alive());
  EXPECT_TRUE(tls.alive());
  close(stalled);
  close(stalled_h2);
}

// Running out of descriptors fails single accepts; the accept loop must go
// on and serve again once connections close.
TEST(Transport, DescriptorExhaustionDoesNotEndTheAcceptLoop) {
  // The bound on open connections is set above the limit, so that accepts fail.
  Service s(Env{{"NO_GPU", "1"},
                {"PLOTFORGE_WORKER_THREADS", "2"},
                {"PLOTFORGE_MAX_CONNECTIONS", "1000"}},
            {"prlimit", "--nofile=48"});
  ASSERT_TRUE(s.listening());
  std::vector<int> held;
  for (int i = 0; i < 80; ++i) {
    int fd = connect_to(s.port());
    if (fd >= 0) held.push_back(fd);
  }
  // Give the service time to hit the limit on the pending connections.
  usleep(300 * 1000);
  for (int fd : held) close(fd);
  usleep(300 * 1000);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(fetch({"GET", s.url("/graph?")}).status, 204);
  }
  EXPECT_TRUE(s.alive());
  EXPECT_NE(s.output().find("accept failed: "), std::string::npos);
}

// Whether the server ends the connection on `fd` within `wait`.
bool closed_within(int fd, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    char sink[4096];
    ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) return true;
  }
}

void close_all(std::vector<int>& fds) {
  for (int fd : fds) close(fd);
  fds.clear();
}

// Past the bound on open connections, a new connection takes the place of the
// oldest one that has sent nothing yet: silent connections cannot keep the
// liveness check out. When every open connection has begun a request, new
// ones are closed at once and the open ones are still answered.
TEST(Transport, TheConnectionBoundKeepsTheLivenessCheckAnswered) {
  Service s(Env{
      {"NO_GPU", "1"}, {"PLOTFORGE_MAX_CONNECTIONS", "24"}, {"PLOTFORGE_FIRST_BYTES_MS", "60000"}});
  ASSERT_TRUE(s.listening());
  std::vector<int> silent;
  for (int i = 0; i < 100; ++i) {
    int fd = connect_to(s.port());
    ASSERT_GE(fd, 0);
    silent.push_back(fd);
  }
  for (int i = 0; i < 3; ++i) EXPECT_EQ(fetch({"GET", s.url("/graph?")}).status, 204);
  EXPECT_TRUE(closed_within(silent.front(), 2s));  // the oldest gave way
  close_all(silent);

  // Connections that have been answered once (kept alive) keep their place.
  auto ask = [](int fd, const std::string& fields) {
    const std::string request = "GET /graph? HTTP/1.1\r\nHost: localhost\r\n" + fields + "\r\n";
    if (send(fd, request.data(), request.size(), 0) != static_cast<ssize_t>(request.size())) {
      return std::string();
    }
    std::string reply;
    char buf[1024];
    while (reply.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      reply.append(buf, static_cast<std::size_t>(n));
    }
    return reply;
  };
  std::vector<int> speaking;
  for (int i = 0; i < 24; ++i) {
    int fd = connect_to(s.port());
    ASSERT_GE(fd, 0);
    speaking.push_back(fd);
    ASSERT_EQ(ask(fd, "").rfind("HTTP/1.1 204", 0), 0u) << i;
  }
  int extra = connect_to(s.port());
  ASSERT_GE(extra, 0);
  EXPECT_TRUE(closed_within(extra, 2s));
  close(extra);
  for (int fd : speaking) {
    EXPECT_EQ(ask(fd, "Connection: close\r\n").rfind("HTTP/1.1 204", 0), 0u);
  }
  close_all(speaking);
  EXPECT_EQ(fetch({"GET", s.url("/graph?")}).status, 204);
  EXPECT_TRUE(s.alive());
}

// The first bytes of a ClientHello, and nothing more.
const std::string kClientHelloStart("\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11);

// A connection that sends nothing, and a TLS handshake that does not finish,
// are closed at the first-bytes deadline; a client that speaks is served.
TEST(Transport, SilentConnectionsAndHandshakesEndAtTheirDeadline) {
  Service plain(Env{{"NO_GPU", "1"}, {"PLOTFORGE_FIRST_BYTES_MS", "500"}});
  Service tls(tls_env({{"NO_GPU", "1"}, {"PLOTFORGE_FIRST_BYTES_MS", "500"}}));
  ASSERT_TRUE(plain.listening() && tls.listening());
  int silent = connect_to(plain.port());
  int unfinished = connect_to(tls.port());
  ASSERT_GE(silent, 0);
  ASSERT_GE(unfinished, 0);
  ASSERT_EQ(send(unfinished, kClientHelloStart.data(), kClientHelloStart.size(), 0), 11);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(closed_within(silent, 10s));
  EXPECT_TRUE(closed_within(unfinished, 10s));
  EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
  close(silent);
  close(unfinished);
  EXPECT_EQ(fetch({"GET", plain.url("/graph?")}).status, 204);
  EXPECT_EQ(fetch({"GET", tls.url("/graph?"), {}, {}, Protocol::Http2}).status, 204);
}

// Handshakes in progress are bounded in number: past the bound the oldest
// gives way, so their memory stays bounded however many are begun.
TEST(Transport, UnfinishedHandshakesAreBoundedInNumber) {
  Service tls(tls_env({{"NO_GPU", "1"},
                       {"PLOTFORGE_MAX_WAITING_CONNECTIONS", "8"},
                       {"PLOTFORGE_FIRST_BYTES_MS", "60000"}}));
  ASSERT_TRUE(tls.listening());
  std::vector<int> begun;
  for (int i = 0; i < 40; ++i) {
    int fd = connect_to(tls.port());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, kClientHelloStart.data(), kClientHelloStart.size(), 0), 11);
    begun.push_back(fd);
  }
  // 32 of them are closed (those seen stalling first, the oldest first); 8 wait on.
  std::vector<bool> closed(begun.size(), false);
  int closed_count = 0;
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (closed_count < 32 && std::chrono::steady_clock::now() < until) {
    for (std::size_t i = 0; i < begun.size(); ++i) {
      if (!closed[i] && closed_within(begun[i], 10ms)) {
        closed[i] = true;
        ++closed_count;
      }
    }
  }
  EXPECT_EQ(closed_count, 32);
  for (std::size_t i = 0; i < begun.size(); ++i) {
    if (!closed[i] && closed_within(begun[i], 50ms)) ++closed_count;
  }
  EXPECT_EQ(closed_count, 32);
  close_all(begun);
  EXPECT_EQ(fetch({"GET", tls.url("/graph?")}).status, 204);
}

TEST(Transport, HeadIsAnsweredWithoutABody) {
  Service s(Env{{"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  for (Protocol p : {Protocol::Http1, Protocol::Http2}) {
    Call head{"HEAD", s.url("/charts")};
    head.protocol = p;
    Answer a = fetch(head);
    EXPECT_EQ(a.status, 405) << a.error;
    EXPECT_EQ(a.body, "");
    // The connection stays usable after the bodiless answer.
    Call next{"GET", s.url("/graph?")};
    next.protocol = p;
    EXPECT_EQ(fetch(next).status, 204);
  }
  std::string two =
      "HEAD /charts HTTP/1.1\r\nHost: localhost\r\n\r\nGET /graph? HTTP/1.1\r\nHost: localhost\r\nConnection: "
      "close\r\n\r\n";
  std::string reply = exchange(s.port(), two);
  EXPECT_EQ(reply.rfind("HTTP/1.1 405", 0), 0u) << reply;
  EXPECT_NE(reply.find("\r\n\r\nHTTP/1.1 204 No Content\r\n"), std::string::npos) << reply;
}

TEST(Transport, KeepAliveAndPipelining) {
  Service s(Env{{"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  std::string two =
      "GET /graph? HTTP/1.1\r\nHost: localhost\r\n\r\nGET /charts HTTP/1.1\r\nHost: localhost\r\nConnection: "
      "close\r\n\r\n";
  std::string reply = exchange(s.port(), two);
  EXPECT_EQ(reply.rfind("HTTP/1.1 204 No Content\r\n", 0), 0u) << reply;
  EXPECT_NE(reply.find("HTTP/1.1 404 Not Found\r\n"), std::string::npos) << reply;
}

}  // namespace
}  // namespace plotforge::testing
