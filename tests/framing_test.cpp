// HTTP/1.1 framing through the real binary with raw bytes: broken bodies
// (over plain TCP and TLS), transfer codings, chunk lines and trailers, empty
// lines before a request and absolute-form targets.
#include "support/service.hpp"
#include "support/wire.hpp"

#include <gtest/gtest.h>

namespace plotforge::testing {
namespace {

using namespace std::chrono_literals;

bool starts_with(const std::string& text, const std::string& head) {
  return text.rfind(head, 0) == 0;
}

// Each broken body is answered 400 while the peer can still read, and the
// connection then ends at once, over TLS as over plain TCP: nothing waits
// for the peer's close_notify.
TEST(Framing, BrokenBodiesAreAnsweredAndClosedAtOnce) {
  Service plain(Env{{"NO_GPU", "1"}});
  Service tls(tls_env({{"NO_GPU", "1"}}));
  ASSERT_TRUE(plain.listening() && tls.listening());
  const std::string chunked =
      "PUT /charts HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
      "Transfer-Encoding: chunked\r\n\r\n";
  const struct {
    const char* name;
    std::string bytes;
    ClientEnd end;
  } cases[] = {
      {"bad chunk size", chunked + "zz\r\n{}\r\n0\r\n\r\n", ClientEnd::KeepOpen},
      {"chunk size overflow", chunked + "fffffffffffffffffffff\r\n{}\r\n", ClientEnd::KeepOpen},
      {"missing CRLF after a chunk", chunked + "2\r\n{}XY0\r\n\r\n", ClientEnd::KeepOpen},
      {"EOF in mid-chunk", chunked + "10\r\n{\"a\"", ClientEnd::HalfClose},
      {"close_notify in mid-chunk", chunked + "10\r\n{\"a\"", ClientEnd::CloseNotify},
      {"EOF before the declared length",
       "PUT /charts HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{\"a\"",
       ClientEnd::HalfClose},
      {"close_notify before the declared length",
       "PUT /charts HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\n{\"a\"",
       ClientEnd::CloseNotify},
  };
  for (bool over_tls : {false, true}) {
    const Service& s = over_tls ? tls : plain;
    for (const auto& c : cases) {
      if (!over_tls && c.end == ClientEnd::CloseNotify) continue;
      Exchange e = exchange(s.port(), c.bytes, over_tls, c.end, 4s);
      std::string where = std::string(c.name) + (over_tls ? " over TLS" : " over TCP");
      EXPECT_TRUE(starts_with(e.reply, "HTTP/1.1 400 Bad Request\r\n")) << where << ": " << e.reply;
      EXPECT_NE(e.reply.find("Malformed HTTP request"), std::string::npos) << where;
      EXPECT_TRUE(e.closed) << where;
      EXPECT_LT(e.took, 2s) << where;
    }
  }
  EXPECT_TRUE(plain.alive() && tls.alive());
}

// A transfer coding other than chunked last leaves the body's length
// unknown: 400 and the connection closed, over whatever the rest says.
TEST(Framing, TransferEncodingMustEndInChunked) {
  Service s(Env{{"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  const struct {
    const char* fields;
    const char* body;
    const char* status;
  } cases[] = {
      {"Transfer-Encoding: gzip\r\n", "", "400"},
      {"Transfer-Encoding: chunked, gzip\r\n", "", "400"},
      {"Transfer-Encoding: chunked\r\nTransfer-Encoding: gzip\r\n", "0\r\n\r\n", "400"},
      // A coding the server does not decode is refused, never passed over.
      {"Transfer-Encoding: gzip, chunked\r\n", "0\r\n\r\n", "501"},
      {"Transfer-Encoding: chunked;q=1\r\n", "0\r\n\r\n", "204"},
      {"Transfer-Encoding: chunked\r\n", "0\r\n\r\n", "204"},
  };
  for (const auto& c : cases) {
    std::string request =
        std::string("GET /graph? HTTP/1.1\r\nHost: localhost\r\n") + c.fields + "\r\n" + c.body;
    // A second request behind it shows whether the connection stayed open.
    std::string next = "GET /graph? HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    Exchange e = exchange(s.port(), request + next, false, ClientEnd::KeepOpen, 3s);
    EXPECT_TRUE(starts_with(e.reply, std::string("HTTP/1.1 ") + c.status)) << c.fields << e.reply;
    EXPECT_TRUE(e.closed) << c.fields;
    bool answered_twice = e.reply.find("HTTP/1.1 204", 1) != std::string::npos;
    EXPECT_EQ(answered_twice, std::string(c.status) == "204") << c.fields << e.reply;
  }
}

// A chunk-size line and a trailer section are kept whole until they end:
// each has its bound, past which the request is refused and the connection
// closed, however long the peer goes on sending; within them the body is
// read as usual.
TEST(Framing, ChunkLinesAndTrailersAreBounded) {
  Service s(Env{{"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  const std::string chunked =
      "GET /graph? HTTP/1.1\r\nHost: localhost\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string endless_ext = "1;a=" + std::string(256 * 1024, 'a');
  const std::string trailer_field = "x-t: " + std::string(70 * 1024, 't');
  const struct {
    const char* name;
    std::string body;
    const char* status;
  } cases[] = {
      {"endless chunk line", endless_ext, "400"},
      {"endless chunk line after a chunk", "1\r\na\r\n" + endless_ext, "400"},
      {"long chunk line that ends", "1;a=" + std::string(8192, 'a') + "\r\na\r\n0\r\n\r\n", "400"},
      {"endless last chunk line", "0;a=" + std::string(256 * 1024, 'a'), "400"},
      {"endless trailer", "1\r\na\r\n0\r\n" + trailer_field, "431"},
      {"trailer past the header limit", "0\r\n" + trailer_field + "\r\n\r\n", "431"},
      {"short extensions and trailer", "1;a=b\r\na\r\n0;c\r\nx-t: 1\r\n\r\n", "204"},
  };
  for (const auto& c : cases) {
    Exchange e = exchange(s.port(), chunked + c.body, false, ClientEnd::KeepOpen, 6s);
    EXPECT_TRUE(starts_with(e.reply, std::string("HTTP/1.1 ") + c.status))
        << c.name << ": " << e.reply.substr(0, 200);
    if (std::string(c.status) != "204") EXPECT_TRUE(e.closed) << c.name;
  }
  EXPECT_TRUE(s.alive());
}

// Empty lines before a request line are ignored, before the first request
// and between requests on one connection.
TEST(Framing, EmptyLinesBeforeARequestAreIgnored) {
  Service s(Env{{"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  const std::string request = "GET /graph? HTTP/1.1\r\nHost: localhost\r\n\r\n";
  const std::string last = "GET /graph? HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  Exchange e = exchange(s.port(), "\r\n\r\n" + request + "\r\n" + request + "\n" + last, false,
                        ClientEnd::KeepOpen, 3s);
  std::size_t answers = 0;
  for (std::size_t at = e.reply.find("HTTP/1.1 204"); at != std::string::npos;
       at = e.reply.find("HTTP/1.1 204", at + 1)) {
    ++answers;
  }
  EXPECT_EQ(answers, 3u) << e.reply;
  EXPECT_EQ(e.reply.find("400"), std::string::npos) << e.reply;
}

TEST(Framing, AbsoluteFormTargetsRouteOnPathAndQuery) {
  Service s(Env{{"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  std::string authority = "127.0.0.1:" + std::to_string(s.port());
  const struct {
    std::string target;
    const char* status;
  } cases[] = {
      {"http://" + authority + "/graph?", "204"},      {"http://" + authority + "/graph/?", "204"},
      {"HTTP://elsewhere.test/graph?", "204"},         {"http://" + authority + "/graph", "500"},
      {"http://" + authority + "/charts?id=x", "404"}, {"http://" + authority + "?", "404"},
  };
  for (const auto& c : cases) {
    std::string request =
        "GET " + c.target + " HTTP/1.1\r\nHost: " + authority + "\r\nConnection: close\r\n\r\n";
    Exchange e = exchange(s.port(), request, false, ClientEnd::KeepOpen, 3s);
    EXPECT_TRUE(starts_with(e.reply, std::string("HTTP/1.1 ") + c.status)) << c.target << e.reply;
  }
}

}  // namespace
}  // namespace plotforge::testing
