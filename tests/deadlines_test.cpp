// Deadlines moved earlier on a connection, and how refusals end, through the
// real binary.
#include "support/service.hpp"
#include "support/wire.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace plotforge::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

const std::string kTooLarge =
    "PUT /charts HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
    "Content-Length: 5000\r\n\r\n";

// After a 413 the rest of the body is read and dropped for 2 s at most, even
// when it keeps coming a byte at a time.
TEST(Deadlines, DrainAfterARefusalEndsAtItsDeadline) {
  Service s(Env{{"NO_GPU", "1"}, {"PLOTFORGE_MAX_BODY_BYTES", "1000"}});
  ASSERT_TRUE(s.listening());
  int fd = connect_to(s.port());
  ASSERT_GE(fd, 0);
  auto start = Clock::now();
  send(fd, kTooLarge.data(), kTooLarge.size(), MSG_NOSIGNAL);
  std::string reply;
  bool closed = false;
  // The reply and the end of the service's sending come first; the drain
  // goes on until the service closes, when the bytes sent meet a reset.
  for (int i = 0; i < 150 && !closed; ++i) {  // 45 s at most
    if (send(fd, " ", 1, MSG_NOSIGNAL) < 0) closed = true;
    pollfd p{fd, POLLIN, 0};
    if (!closed && poll(&p, 1, 300) > 0) {
      char buf[4096];
      ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n < 0) closed = true;
      if (n > 0) reply.append(buf, static_cast<std::size_t>(n));
      if (n == 0) std::this_thread::sleep_for(300ms);
    }
  }
  auto took = Clock::now() - start;
  close(fd);
  EXPECT_EQ(reply.rfind("HTTP/1.1 413", 0), 0u) << reply;
  EXPECT_TRUE(closed);
  EXPECT_LT(took, 10s);
}

// Over TLS a refusal ends with close_notify, as any other close does, so the
// client sees a clean end rather than a truncated stream.
TEST(Deadlines, TlsRefusalEndsWithCloseNotify) {
  Service s(tls_env({{"NO_GPU", "1"}, {"PLOTFORGE_MAX_BODY_BYTES", "1000"}}));
  ASSERT_TRUE(s.listening());
  Exchange e = exchange(s.port(), kTooLarge, true, ClientEnd::KeepOpen, 10s);
  EXPECT_EQ(e.reply.rfind("HTTP/1.1 413", 0), 0u) << e.reply;
  EXPECT_TRUE(e.close_notify);
  EXPECT_TRUE(e.closed);
  EXPECT_LT(e.took, 8s);
}

}  // namespace
}  // namespace plotforge::testing
