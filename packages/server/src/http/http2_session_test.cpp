#include "http/http2_session.hpp"

#include "http/body_budget.hpp"
#include "http/http2_test_client.hpp"

#include <gtest/gtest.h>

#include <nghttp2/nghttp2.h>

#include <cstring>
#include <map>
#include <optional>
#include <thread>
#include <vector>

namespace plotforge::server::http {
namespace {

// An in-memory client talking to the session.
struct Client : TestClient {
  using TestClient::TestClient;

  // Moves bytes both ways until neither side has more to say.
  void exchange(Http2Session& server) {
    for (int round = 0; round < 1000; ++round) {
      std::string to_server = output();
      if (!to_server.empty()) {
        ASSERT_TRUE(
            server.feed(reinterpret_cast<const uint8_t*>(to_server.data()), to_server.size()));
      }
      std::string to_client;
      server.drain(to_client, 1 << 20);
      if (!to_client.empty()) {
        input(to_client.data(), to_client.size());
      }
      if (to_server.empty() && to_client.empty()) return;
    }
  }
};

// The client's encoder stores one field in its table and then names it by
// index, one byte per repeat: `copies` fields of about 2.9 kB decoded each.
Client::Fields header_list_bomb(std::size_t copies) {
  return Client::Fields(copies, {"x-bomb", std::string(2900, 'b')});
}

TEST(Http2Session, RequestsReachTheServiceAndRepliesReturnOnTheirStreams) {
  std::vector<std::pair<int32_t, Request>> seen;
  Limits limits;
  limits.max_body_bytes = 100;
  Http2Session server(limits, [&](int32_t id, Request r) { seen.emplace_back(id, std::move(r)); });
  Client client;
  std::string small = "{}", large(5000, 'x');
  int32_t get = client.request("GET", "/graph?", nullptr);
  int32_t put = client.request("PUT", "/charts", &small);
  int32_t too_large = client.request("PUT", "/charts", &large);
  int32_t head = client.request("HEAD", "/charts", nullptr);
  client.exchange(server);

  // Requests arrive as they complete; the oversize body never reaches the service.
  std::map<int32_t, Request> by_stream(seen.begin(), seen.end());
  ASSERT_EQ(by_stream.size(), 3u);
  EXPECT_EQ(by_stream[get].method, "GET");
  EXPECT_EQ(by_stream[get].target, "/graph?");
  EXPECT_EQ(by_stream[get].header("host"), "x");
  EXPECT_EQ(by_stream[put].body, "{}");
  EXPECT_EQ(by_stream[head].method, "HEAD");
  EXPECT_FALSE(by_stream.count(too_large));
  EXPECT_EQ(client.responses[too_large].status, "413");
  EXPECT_NE(client.responses[too_large].body.find("413 Payload Too Large"), std::string::npos);

  // Answer out of order; each lands on its own stream.
  for (auto it = seen.rbegin(); it != seen.rend(); ++it) {
    server.submit_reply(it->first,
                        Reply::with_body(200, "text/plain", "reply " + it->second.method));
  }
  server.submit_reply(9999, Reply::empty(204));  // a stream that does not exist: ignored
  client.exchange(server);
  EXPECT_EQ(client.responses[get].body, "reply GET");
  EXPECT_EQ(client.responses[put].body, "reply PUT");
  EXPECT_EQ(client.responses[head].status, "200");
  EXPECT_EQ(client.responses[head].body, "");
  for (int32_t id : {get, put, too_large, head}) EXPECT_TRUE(client.responses[id].closed) << id;
}

// A request whose stream the client resets, or whose connection ends, before
// its reply is raised as abandoned; one still open is not.
TEST(Http2Session, ResetAndLeftStreamsAreAbandoned) {
  std::map<int32_t, Request> seen;
  auto server = std::make_unique<Http2Session>(
      Limits{}, [&](int32_t id, Request r) { seen.emplace(id, std::move(r)); });
  Client client;
  int32_t reset = client.request("GET", "/graph?ids=a", nullptr);
  int32_t open = client.request("GET", "/graph?ids=b", nullptr);
  client.exchange(*server);
  ASSERT_EQ(seen.size(), 2u);
  for (auto& [id, request] : seen) {
    ASSERT_TRUE(request.abandoned) << id;
    EXPECT_FALSE(is_abandoned(request.abandoned)) << id;
  }
  nghttp2_submit_rst_stream(client.session, NGHTTP2_FLAG_NONE, reset, NGHTTP2_CANCEL);
  client.exchange(*server);
  EXPECT_TRUE(is_abandoned(seen[reset].abandoned));
  EXPECT_FALSE(is_abandoned(seen[open].abandoned));
  server->abandon_streams();
  EXPECT_TRUE(is_abandoned(seen[open].abandoned));
}

// A frame larger than the session allows ends the connection: a GOAWAY goes
// out and the session reads no further.
TEST(Http2Session, GarbageAfterThePrefaceEndsTheSession) {
  Http2Session server(Limits{}, [](int32_t, Request) { ADD_FAILURE(); });
  std::string bytes = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n" + std::string(64, '\xff');
  (void)server.feed(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  std::string out;
  server.drain(out, 1 << 16);
  bool goaway = false;
  for (std::size_t at = 0; at + 9 <= out.size();) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(out[at + i]); };
    std::size_t length = (byte(0) << 16) | (byte(1) << 8) | byte(2);
    goaway |= byte(3) == NGHTTP2_GOAWAY;
    at += 9 + length;
  }
  EXPECT_TRUE(goaway);
  EXPECT_FALSE(server.want_read());
  EXPECT_FALSE(server.want_write());
}

TEST(Http2Session, HeaderListsPastTheLimitAreRefusedAndRepeatersSentAway) {
  int served = 0;
  Http2Session server(Limits{}, [&](int32_t, Request) { ++served; });
  Client client;
  // Just over the limit is answered 431; far over it (2 kB that decode to
  // 6 MB) the stream is reset without the fields being looked at.
  int32_t over = client.request("GET", "/graph?", nullptr, header_list_bomb(100));
  Client::Fields at_limit = {{"x-fill", std::string(65536 - 5 * 32 - 52, 'f')}};
  int32_t fits = client.request("GET", "/graph?", nullptr, at_limit);
  client.exchange(server);
  EXPECT_EQ(client.responses[over].status, "431");
  EXPECT_NE(client.responses[over].body.find("REQUEST_HEADER_FIELDS_TOO_LARGE"), std::string::npos);
  EXPECT_EQ(served, 1);
  server.submit_reply(fits, Reply::empty(204));
  client.exchange(server);
  EXPECT_EQ(client.responses[fits].status, "204");

  int32_t bomb = client.request("GET", "/graph?", nullptr, header_list_bomb(2000));
  client.exchange(server);
  EXPECT_EQ(client.responses[bomb].status, "");
  EXPECT_TRUE(client.responses[bomb].closed);
  EXPECT_NE(client.responses[bomb].error_code, NGHTTP2_NO_ERROR);

  // The decoder stayed in step: a plain request after the refusals is served.
  int32_t plain = client.request("GET", "/graph?", nullptr);
  client.exchange(server);
  EXPECT_EQ(served, 2);
  server.submit_reply(plain, Reply::empty(204));
  client.exchange(server);
  EXPECT_EQ(client.responses[plain].status, "204");
  EXPECT_FALSE(client.goaway);

  // A third refusal tells the connection to calm down.
  client.request("GET", "/graph?", nullptr, header_list_bomb(100));
  client.exchange(server);
  EXPECT_EQ(client.goaway, NGHTTP2_ENHANCE_YOUR_CALM);
  EXPECT_EQ(served, 2);
  EXPECT_FALSE(server.want_read());
}

// The body's lease goes with the request: a peer that resets its stream does
// not get the budget back while the handler still holds the bytes.
TEST(Http2Session, ResetAfterTheBodyKeepsItsLeaseWhileTheHandlerHoldsIt) {
  Limits limits;
  limits.body_budget = std::make_shared<BodyBudget>(1000);
  std::map<int32_t, Request> held;
  Http2Session server(limits, [&](int32_t id, Request r) { held.emplace(id, std::move(r)); });
  Client client;
  std::string body(800, 'x');
  int32_t id = client.request("PUT", "/charts", &body);
  client.exchange(server);
  ASSERT_EQ(held.size(), 1u);
  EXPECT_GE(limits.body_budget->in_use(), 800u);
  nghttp2_submit_rst_stream(client.session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
  client.exchange(server);
  ASSERT_TRUE(is_abandoned(held[id].abandoned));
  EXPECT_GE(limits.body_budget->in_use(), 800u);
  // Meanwhile another body finds no room.
  std::string second(800, 'y');
  int32_t refused = client.request("PUT", "/charts", &second);
  client.exchange(server);
  EXPECT_EQ(client.responses[refused].status, "503");
  held.clear();
  server.submit_reply(id, Reply::empty(204));
  EXPECT_EQ(limits.body_budget->in_use(), 0u);
}

// A stream whose body stops arriving is answered 408 and its bytes freed;
// one whose reply the peer does not take (its window stays shut) is reset,
// and a connection with nothing else is sent away.
TEST(Http2Session, StreamsPastTheirDeadlinesAreAnsweredOrReset) {
  Limits limits;
  limits.body_budget = std::make_shared<BodyBudget>(1 << 20);
  limits.body_deadline = std::chrono::seconds(10);
  limits.write_deadline = std::chrono::seconds(20);
  std::vector<int32_t> seen;
  Http2Session server(limits, [&](int32_t id, Request) { seen.push_back(id); });
  Client client({{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0}});
  int32_t stalled = client.request("PUT", "/charts", nullptr, {}, /*open=*/true);
  client.exchange(server);
  // Only the stalled stream may take replies.
  nghttp2_submit_window_update(client.session, NGHTTP2_FLAG_NONE, stalled, 1 << 20);
  std::string part(5000, 'x');
  nghttp2_data_provider provider{};
  provider.source.ptr = &part;
  provider.read_callback = [](nghttp2_session*, int32_t, uint8_t* buf, size_t len, uint32_t*,
                              nghttp2_data_source* src, void*) -> ssize_t {
    auto* b = static_cast<std::string*>(src->ptr);
    if (b->empty()) return NGHTTP2_ERR_DEFERRED;  // the rest never comes
    size_t n = std::min(len, b->size());
    std::memcpy(buf, b->data(), n);
    b->erase(0, n);
    return static_cast<ssize_t>(n);
  };
  nghttp2_submit_data(client.session, NGHTTP2_FLAG_NONE, stalled, &provider);
  int32_t unread = client.request("GET", "/charts?id=x", nullptr);
  client.exchange(server);
  ASSERT_EQ(seen, std::vector<int32_t>{unread});
  EXPECT_GE(limits.body_budget->in_use(), 5000u);
  server.submit_reply(unread, Reply::with_body(200, "image/svg+xml", std::string(100000, 's')));
  client.exchange(server);
  EXPECT_EQ(server.unsent_reply_bytes(), 100000u);

  auto start = Http2Session::Clock::now();
  // Before any deadline nothing happens, and the next one is named.
  auto next = server.check_deadlines(start);
  EXPECT_GT(next, start + std::chrono::seconds(9));
  EXPECT_LE(next, start + std::chrono::seconds(10));
  server.check_deadlines(start + std::chrono::seconds(11));
  client.exchange(server);
  EXPECT_EQ(client.responses[stalled].status, "408");
  EXPECT_NE(client.responses[stalled].body.find("408 Request Timeout"), std::string::npos);
  EXPECT_TRUE(client.responses[stalled].closed);
  EXPECT_EQ(limits.body_budget->in_use(), 0u);
  EXPECT_FALSE(client.goaway);

  server.check_deadlines(start + std::chrono::seconds(21));
  client.exchange(server);
  EXPECT_TRUE(client.responses[unread].closed);
  EXPECT_EQ(client.responses[unread].error_code, NGHTTP2_CANCEL);
  EXPECT_EQ(server.unsent_reply_bytes(), 0u);
  EXPECT_EQ(client.goaway, NGHTTP2_NO_ERROR);
  EXPECT_FALSE(server.has_open_streams());
}

// Handlers of reset streams count against the streams a connection may have
// open until they answer; a connection that keeps resetting is sent away.
TEST(Http2Session, ResetStreamsStillCountAndRepeatedResetsAreCalmedDown) {
  std::vector<int32_t> running;
  Http2Session server(Limits{}, [&](int32_t id, Request) { running.push_back(id); });
  Client client;
  std::vector<int32_t> ids;
  for (int i = 0; i < 256; ++i) ids.push_back(client.request("GET", "/graph?ids=a", nullptr));
  client.exchange(server);
  ASSERT_EQ(running.size(), 256u);
  for (int i = 0; i < 50; ++i) {
    nghttp2_submit_rst_stream(client.session, NGHTTP2_FLAG_NONE, ids[i], NGHTTP2_CANCEL);
  }
  client.exchange(server);
  int32_t refused = client.request("GET", "/graph?ids=b", nullptr);
  client.exchange(server);
  EXPECT_EQ(client.responses[refused].error_code, NGHTTP2_REFUSED_STREAM);
  EXPECT_EQ(running.size(), 256u);
  // One reset stream's handler ends: room for one more.
  server.submit_reply(ids[0], Reply::empty(204));
  int32_t admitted = client.request("GET", "/graph?ids=c", nullptr);
  client.exchange(server);
  EXPECT_EQ(running.back(), admitted);
  EXPECT_FALSE(client.goaway);

  Http2Session resetting(Limits{}, [&](int32_t, Request) {});
  Client resetter;
  int sent = 0;
  for (; sent < 1000 && !resetter.goaway; ++sent) {
    int32_t id = resetter.request("GET", "/graph?ids=d", nullptr);
    resetter.exchange(resetting);
    nghttp2_submit_rst_stream(resetter.session, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    resetter.exchange(resetting);
  }
  EXPECT_EQ(resetter.goaway, NGHTTP2_ENHANCE_YOUR_CALM);
  EXPECT_LT(sent, 200);
  EXPECT_FALSE(resetting.want_read());
}

// A stream whose reply is not taken keeps the deadline it had, whatever
// else the peer sends: PRIORITY frames for it, WINDOW_UPDATEs that open
// nothing it could send.
TEST(Http2Session, FramesThatTakeNoReplyBytesMoveNoDeadline) {
  Limits limits;
  limits.write_deadline = std::chrono::seconds(20);
  Http2Session server(limits, [](int32_t, Request) {});
  Client client({{NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, 0}});
  int32_t id = client.request("GET", "/charts?id=x", nullptr);
  client.exchange(server);
  server.submit_reply(id, Reply::with_body(200, "image/svg+xml", std::string(100000, 's')));
  client.exchange(server);
  const auto due = server.check_deadlines(Http2Session::Clock::now());

  const nghttp2_priority_spec spec{0, 16, 0};
  for (int i = 0; i < 3; ++i) {
    // Later than the reply on any clock: a deadline moved by these frames
    // would move by at least this much.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    nghttp2_submit_priority(client.session, NGHTTP2_FLAG_NONE, id, &spec);
    // Opens the connection's window, not the stream's: nothing can go.
    nghttp2_submit_window_update(client.session, NGHTTP2_FLAG_NONE, 0, 1 << 20);
    client.exchange(server);
    EXPECT_EQ(server.check_deadlines(Http2Session::Clock::now()), due);
  }
  server.check_deadlines(due + std::chrono::milliseconds(1));
  client.exchange(server);
  EXPECT_TRUE(client.responses[id].closed);
  EXPECT_EQ(client.responses[id].error_code, NGHTTP2_CANCEL);
  EXPECT_EQ(server.unsent_reply_bytes(), 0u);
}

// Frames that move nothing forward are cheap one at a time, not by the
// million: past a burst the connection is sent away.
TEST(Http2Session, FloodsOfFramesThatMakeNoProgressAreCalmedDown) {
  struct Flood {
    const char* name;
    std::string frame;  // one frame on the wire, repeated
  };
  auto header = [](uint32_t length, uint8_t type, uint8_t flags, uint32_t stream) {
    std::string h;
    h += static_cast<char>(length >> 16);
    h += static_cast<char>(length >> 8);
    h += static_cast<char>(length);
    h += static_cast<char>(type);
    h += static_cast<char>(flags);
    h += static_cast<char>(stream >> 24);
    h += static_cast<char>(stream >> 16);
    h += static_cast<char>(stream >> 8);
    h += static_cast<char>(stream);
    return h;
  };
  const std::string one = std::string("\0\0\0\1", 4);
  const Flood floods[] = {
      {"empty DATA", header(0, NGHTTP2_DATA, 0, 1)},
      {"connection WINDOW_UPDATE of 1", header(4, NGHTTP2_WINDOW_UPDATE, 0, 0) + one},
      {"stream WINDOW_UPDATE of 1", header(4, NGHTTP2_WINDOW_UPDATE, 0, 1) + one},
      {"unknown type", header(4, 0xfa, 0, 0) + one},
      {"PRIORITY of an idle stream",
       header(5, NGHTTP2_PRIORITY, 0, 1001) + std::string("\0\0\0\0\x10", 5)},
  };
  for (const Flood& flood : floods) {
    SCOPED_TRACE(flood.name);
    Http2Session server(Limits{}, [](int32_t, Request) {});
    Client client;
    // Stream 1 stays open (its body never ends), so that its frames are legal.
    client.request("PUT", "/charts", nullptr, {}, /*open=*/true);
    client.exchange(server);
    std::string burst;
    for (int i = 0; i < 5000; ++i) burst += flood.frame;
    ASSERT_TRUE(server.feed(reinterpret_cast<const uint8_t*>(burst.data()), burst.size()));
    std::string to_client;
    server.drain(to_client, 1 << 20);
    client.input(to_client.data(), to_client.size());
    EXPECT_EQ(client.goaway, NGHTTP2_ENHANCE_YOUR_CALM);
  }

  // A few of them, as browsers send, are no reason to leave.
  Http2Session server(Limits{}, [](int32_t, Request) {});
  Client client;
  client.request("PUT", "/charts", nullptr, {}, /*open=*/true);
  client.exchange(server);
  const nghttp2_priority_spec spec{0, 16, 0};
  for (int32_t idle = 101; idle < 120; idle += 2) {
    nghttp2_submit_priority(client.session, NGHTTP2_FLAG_NONE, idle, &spec);
  }
  client.exchange(server);
  EXPECT_FALSE(client.goaway);
}

}  // namespace
}  // namespace plotforge::server::http
