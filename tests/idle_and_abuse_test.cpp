// Connections that hold the service without asking anything of it: header
// lists that decode far past their bound, and idle connections.
#include "support/service.hpp"
#include "support/wire.hpp"

#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>

namespace plotforge::testing {
namespace {

using namespace std::chrono_literals;

// The client's encoder stores the field once and then names it by index, one
// byte per repeat: `copies` fields of about 2.9 kB decoded each.
H2Client::Fields header_list_bomb(std::size_t copies) {
  return H2Client::Fields(copies, {"x-bomb", std::string(2900, 'b')});
}

TEST(HeaderLists, PastTheLimitAreRefusedAndRepeatersSentAway) {
  Service s(Env{{"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  H2Client client(s.port());
  // Just over the limit: 431. Far over it (25 kB on the wire, 70 MB decoded):
  // the stream is reset.
  std::int32_t over = client.request("GET", "/graph?", header_list_bomb(100));
  client.run(10s);
  EXPECT_EQ(client.responses[over].status, "431");
  EXPECT_NE(client.responses[over].body.find("REQUEST_HEADER_FIELDS_TOO_LARGE"), std::string::npos);
  std::int32_t bomb = client.request("GET", "/graph?", header_list_bomb(25000));
  client.run(10s);
  EXPECT_EQ(client.responses[bomb].status, "");
  EXPECT_NE(client.responses[bomb].error_code, NGHTTP2_NO_ERROR);
  // The connection goes on serving requests within the bound.
  std::int32_t ok = client.request("GET", "/graph?", {{"x-fill", std::string(60000, 'f')}});
  client.run(10s);
  EXPECT_EQ(client.responses[ok].status, "204");
  EXPECT_FALSE(client.goaway);

  // One connection that keeps sending them is ended.
  client.request("GET", "/graph?", header_list_bomb(25000));
  client.run(10s);
  EXPECT_EQ(client.goaway, NGHTTP2_ENHANCE_YOUR_CALM);
  EXPECT_TRUE(client.closed);

  H2Client next(s.port());
  std::int32_t fresh = next.request("GET", "/graph?");
  next.run(10s);
  EXPECT_EQ(next.responses[fresh].status, "204");
}

// An HTTP/2 connection with no stream open is sent away after the keep-alive
// time, like an idle HTTP/1.1 one, whether or not it ever asked anything.
TEST(IdleConnections, AreClosedAfterTheKeepAliveTime) {
  Service s(Env{{"NO_GPU", "1"}, {"PLOTFORGE_KEEP_ALIVE_SECONDS", "1"}});
  ASSERT_TRUE(s.listening());
  for (bool asks : {false, true}) {
    H2Client client(s.port());
    if (asks) {
      std::int32_t id = client.request("GET", "/graph?");
      client.run(5s);
      EXPECT_EQ(client.responses[id].status, "204");
    }
    auto start = std::chrono::steady_clock::now();
    client.run(10s, true);
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(client.goaway, NGHTTP2_NO_ERROR) << (asks ? "after a request" : "never asked");
    EXPECT_TRUE(client.closed);
    EXPECT_GT(took, 500ms);
    EXPECT_LT(took, 5s);
  }
  Exchange h1 = exchange(s.port(), "GET /graph? HTTP/1.1\r\nHost: localhost\r\n\r\n", false,
                         ClientEnd::KeepOpen, 10s);
  EXPECT_EQ(h1.reply.rfind("HTTP/1.1 204", 0), 0u);
  EXPECT_TRUE(h1.closed);
  EXPECT_LT(h1.took, 5s);
}

// PRIORITY frames for streams that were never opened move nothing forward:
// a connection that sends them by the thousand is sent away, while another
// connection goes on being served.
TEST(IdleFrames, AFloodOfFramesThatMakeNoProgressIsSentAway) {
  Service s(Env{{"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  H2Client client(s.port());
  std::int32_t first = client.request("GET", "/graph?");
  client.run(10s);
  ASSERT_EQ(client.responses[first].status, "204");
  std::string flood;
  for (std::uint32_t stream = 1001; stream < 1001 + 2 * 5000; stream += 2) {
    const unsigned char frame[] = {0,
                                   0,
                                   5,
                                   NGHTTP2_PRIORITY,
                                   0,
                                   static_cast<unsigned char>(stream >> 24),
                                   static_cast<unsigned char>(stream >> 16),
                                   static_cast<unsigned char>(stream >> 8),
                                   static_cast<unsigned char>(stream),
                                   0,
                                   0,
                                   0,
                                   0,
                                   16};
    flood.append(reinterpret_cast<const char*>(frame), sizeof frame);
  }
  ASSERT_TRUE(client.send_raw(flood));
  client.run(10s, true);
  EXPECT_EQ(client.goaway, NGHTTP2_ENHANCE_YOUR_CALM);

  H2Client next(s.port());
  std::int32_t fresh = next.request("GET", "/graph?");
  next.run(10s);
  EXPECT_EQ(next.responses[fresh].status, "204");
}

}  // namespace
}  // namespace plotforge::testing
