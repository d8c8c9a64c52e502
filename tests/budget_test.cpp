// The store's byte budget and the budget of request bodies in flight, through
// the real binary.
#include "support/client.hpp"
#include "support/service.hpp"
#include "support/wire.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace plotforge::testing {
namespace {

TEST(Budgets, StoreAndBodiesInFlight) {
  Service s(Env{{"PLOTFORGE_STORE_BYTES", "1048576"}, {"PLOTFORGE_BODY_BUDGET_BYTES", "1000"}});
  ASSERT_TRUE(s.listening());

  // 65 bytes that would expand to 256 MiB: refused, naming the budget.
  Answer graph =
      fetch(Call{"PUT",
                 s.url("/graph"),
                 {"Content-Type: application/json"},
                 R"({"histograms":[{"histogram":[67108864,1],"res":8192}],"gates":[]})"});
  EXPECT_EQ(graph.status, 413) << graph.error;
  EXPECT_NE(graph.body.find(R"("status":"413 Payload Too Large")"), std::string::npos);
  EXPECT_NE(graph.body.find("PLOTFORGE_STORE_BYTES"), std::string::npos) << graph.body;

  // One connection holds 800 of the 1000 body bytes: all but the last have arrived.
  const int holder = connect_to(s.port());
  ASSERT_GE(holder, 0);
  const std::string head =
      "PUT /charts HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
      "Content-Length: 800\r\n\r\n{" +
      std::string(798, ' ');
  ASSERT_EQ(send(holder, head.data(), head.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(head.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));

  const std::string body(300, ' ');
  const std::string big(1500, ' ');
  const struct {
    const char* name;
    Call call;
    long status;
  } cases[] = {
      {"HTTP/1.1 with a length",
       {"PUT", s.url("/charts"), {"Content-Type: application/json"}, body, Protocol::Http1},
       503},
      {"HTTP/1.1 chunked",
       {"PUT",
        s.url("/charts"),
        {"Content-Type: application/json", "Transfer-Encoding: chunked"},
        body,
        Protocol::Http1},
       503},
      {"HTTP/2",
       {"PUT", s.url("/charts"), {"Content-Type: application/json"}, body, Protocol::Http2},
       503},
      {"requests without a body go on", {"GET", s.url("/graph?")}, 204},
      // Larger than the whole budget: no wait makes room for it.
      {"HTTP/1.1 larger than the budget",
       {"PUT", s.url("/charts"), {"Content-Type: application/json"}, big, Protocol::Http1},
       413},
      {"HTTP/1.1 chunked, larger than the budget",
       {"PUT",
        s.url("/charts"),
        {"Content-Type: application/json", "Transfer-Encoding: chunked"},
        big,
        Protocol::Http1},
       413},
      {"HTTP/2 larger than the budget",
       {"PUT", s.url("/charts"), {"Content-Type: application/json"}, big, Protocol::Http2},
       413},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Answer a = fetch(c.call);
    EXPECT_EQ(a.status, c.status) << a.error;
    if (c.status == 413) {
      EXPECT_NE(a.body.find(R"("status":"413 Payload Too Large")"), std::string::npos) << a.body;
      EXPECT_NE(a.body.find("PLOTFORGE_BODY_BUDGET_BYTES"), std::string::npos) << a.body;
    }
    if (c.status == 503) {
      EXPECT_NE(a.body.find(R"("status":"503 Service Unavailable")"), std::string::npos) << a.body;
      EXPECT_NE(a.body.find("PLOTFORGE_BODY_BUDGET_BYTES"), std::string::npos) << a.body;
      if (c.call.protocol == Protocol::Http1) {
        EXPECT_EQ(a.header("connection"), "close");
      }
    }
  }

  // Once the holder is gone, its bytes are free again: the body is read (and
  // refused as JSON, being blank).
  close(holder);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (Protocol p : {Protocol::Http1, Protocol::Http2}) {
    Answer a = fetch(Call{"PUT", s.url("/charts"), {"Content-Type: application/json"}, body, p});
    EXPECT_EQ(a.status, 400) << a.body;
  }
}

// A declared length is not bytes: a body that announces the largest size and
// sends nothing holds nothing, and other uploads go on beside it.
TEST(Budgets, DeclaredLengthAloneHoldsNothing) {
  Service s(Env{{"NO_GPU", "1"}});
  ASSERT_TRUE(s.listening());
  const int stalled = connect_to(s.port());
  ASSERT_GE(stalled, 0);
  const std::string head =
      "PUT /charts HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/json\r\n"
      "Content-Length: 1073741824\r\n\r\n";
  ASSERT_EQ(send(stalled, head.data(), head.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(head.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  for (Protocol p : {Protocol::Http1, Protocol::Http2}) {
    // No route takes a PUT without a GPU: 405 once the body was read, not 503.
    Answer a = fetch(Call{"PUT", s.url("/charts"), {"Content-Type: application/json"}, "{}", p});
    EXPECT_EQ(a.status, 405) << a.body;
  }
  close(stalled);
}

// A canvas the GPU cannot hold is refused by the renderer's own check, before
// its work is estimated; no refusal names a wrapped or saturated figure.
TEST(Budgets, RefusalsComeInOrderAndNameTrueFigures) {
  Service s(Env{{"ORVANE_GRAPHICS_PROTOCOL", "http"}, {"PLOTFORGE_WORK_BYTES", "100000000"}});
  ASSERT_TRUE(s.listening());
  Answer stored = fetch(Call{"PUT",
                             s.url("/graph"),
                             {"Content-Type: application/json"},
                             R"({"histograms":[{"inner":[1,2,3,4],"res":2,"compressed":false}]})"});
  ASSERT_EQ(stored.status, 200) << stored.body;
  const std::size_t open = stored.body.find("[\"") + 2;
  std::string id = stored.body.substr(open, stored.body.find('"', open) - open);
  for (std::size_t eq; (eq = id.find('=')) != std::string::npos;) id.replace(eq, 1, "%3D");

  const struct {
    const char* query;
    long status;
    const char* says;
  } gets[] = {
      {"&width=258&height=258&pixel_ratio=100", 500,
       "Invalid Texture Dimensions: 26000x26000. Must be greater than 0 and less than"},
      {"&pixel_ratio=1e30", 500, "Invalid Texture Dimensions: 4294967295x4294967295"},
      {"&width=4294967295&pixel_ratio=1", 500, "Invalid Texture Dimensions: 4294967295x258"},
  };
  for (const auto& g : gets) {
    SCOPED_TRACE(g.query);
    Answer a = fetch(Call{"GET", s.url("/graph?ids=" + id + g.query)});
    EXPECT_EQ(a.status, g.status) << a.body;
    EXPECT_NE(a.body.find(g.says), std::string::npos) << a.body;
  }
  const char* uploads[] = {
      R"({"histograms":[{"inner":[3e38,1],"res":4}]})",
      R"({"histograms":[{"inner":[9223372036854775808,1],"res":4}]})",
      R"({"histograms":[{"inner":[16777216,1],"res":4096},{"inner":[16777216,1],"res":4096}]})",
  };
  for (const char* body : uploads) {
    SCOPED_TRACE(body);
    Answer a = fetch(Call{"PUT", s.url("/graph"), {"Content-Type: application/json"}, body});
    EXPECT_EQ(a.status, 413) << a.body;
    EXPECT_EQ(a.body.find("18446744073709551615"), std::string::npos) << a.body;
  }
}

}  // namespace
}  // namespace plotforge::testing
