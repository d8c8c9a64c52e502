// Graph renders wait in one line for the GPU: through the real binary, one
// connection's burst does not hold another connection's render behind all of
// it, and a render that would wait too long is refused with 503 and
// retry-after instead of queueing.
#include "support/client.hpp"
#include "support/service.hpp"
#include "support/wire.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <string>

namespace plotforge::testing {
namespace {

using namespace std::chrono_literals;

class RenderLineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Room in the work budget for every render these tests queue, in one
    // connection's share (half the budget) too, so that the render line
    // alone decides which wait and which are refused.
    service_ = new Service(Env{{"ORVANE_GRAPHICS_PROTOCOL", "http"},
                               {"PLOTFORGE_WORK_BYTES", std::to_string(std::uint64_t{1} << 40)}});
    ASSERT_TRUE(service_->listening());
    // Room in the work budget for three 2048 x 2048 renders at once.
    tight_ = new Service(Env{{"ORVANE_GRAPHICS_PROTOCOL", "http"},
                             {"PLOTFORGE_WORK_BYTES", std::to_string(160u << 20)}});
    ASSERT_TRUE(tight_->listening());
    id_ = new std::string(store_histogram(*service_));
    ASSERT_EQ(store_histogram(*tight_), *id_);
  }
  static void TearDownTestSuite() {
    delete service_;
    delete tight_;
    delete id_;
  }

  // A 16 x 16 histogram, enough for the renders to draw something; its
  // graph identifier, escaped for a query.
  static std::string store_histogram(Service& service) {
    std::string values;
    for (int i = 0; i < 256; ++i) values += (i ? "," : "") + std::to_string(i % 7);
    Answer stored = fetch(
        Call{"PUT",
             service.url("/graph"),
             {"Content-Type: application/json"},
             R"({"histograms":[{"inner":[)" + values + R"(],"res":16,"compressed":false}]})"});
    EXPECT_EQ(stored.status, 200) << stored.body;
    const std::size_t open = stored.body.find("[\"") + 2;
    std::string id = stored.body.substr(open, stored.body.find('"', open) - open);
    std::size_t eq;
    while ((eq = id.find('=')) != std::string::npos) id.replace(eq, 1, "%3D");
    return id;
  }

  static std::string graph(int side) {
    return "/graph?ids=" + *id_ + "&pixel_ratio=1&width=" + std::to_string(side) +
           "&height=" + std::to_string(side);
  }

  static Service* service_;
  static Service* tight_;
  static std::string* id_;
};
Service* RenderLineTest::service_ = nullptr;
Service* RenderLineTest::tight_ = nullptr;
std::string* RenderLineTest::id_ = nullptr;

std::size_t finished(const H2Client& client) {
  std::size_t n = 0;
  for (const auto& [id, r] : client.responses) n += r.closed;
  return n;
}

// Eight large renders from one HTTP/2 connection, then one small render from
// another connection once the first large one is done (so the others are
// certainly waiting): the small one gets one of the next turns, not the ninth.
// Also when the work budget has room for only a few of the large renders, so
// that the rest wait for it: renders waiting for their turn hold no charge,
// or the small one would wait behind the large ones in the ledger's line.
TEST_F(RenderLineTest, ConnectionsTakeTurns) {
  for (Service* service : {service_, tight_}) {
    SCOPED_TRACE(service == tight_ ? "a work budget of three renders" : "room for every render");
    constexpr int kLarge = 8;
    H2Client burst(service->port());
    for (int i = 0; i < kLarge; ++i) burst.request("GET", graph(2048));
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    while (finished(burst) == 0 && !burst.closed && std::chrono::steady_clock::now() < deadline) {
      burst.run(20ms, true);
    }
    ASSERT_EQ(finished(burst), 1u);

    auto small = std::async(std::launch::async, [service] {
      return fetch(Call{"GET", service->url(graph(32))});
    });
    std::size_t large_before_small = 0;
    while (small.wait_for(0ms) != std::future_status::ready) {
      burst.run(10ms, true);
      large_before_small = finished(burst);
    }
    Answer answer = small.get();
    EXPECT_EQ(answer.status, 200) << answer.body;
    // Besides the first, the render running when the small one arrived ends
    // before it, and one or two more when their PNG encoding overlaps the next
    // render; in one queue for all, all eight came first.
    EXPECT_LE(large_before_small, 4u);
    while (finished(burst) < kLarge && !burst.closed &&
           std::chrono::steady_clock::now() < deadline) {
      burst.run(50ms, true);
    }
    for (const auto& [id, r] : burst.responses) EXPECT_EQ(r.status, "200") << "stream " << id;
  }
}

// Two hundred 4096 x 4096 renders on one connection: more than the line's
// bound on the expected wait lets in, however fast this machine renders (a
// quick one lets about fifty in). The ones past it are answered at once with
// 503, an ErrorResponse and retry-after; the first is rendered meanwhile.
TEST_F(RenderLineTest, RendersPastTheBoundAreRefusedWithRetryAfter) {
  // The line refuses on its estimate only once it has timed a few renders.
  for (int i = 0; i < 3; ++i) {
    Answer taught = fetch(Call{"GET", service_->url(graph(2048))});
    ASSERT_EQ(taught.status, 200) << taught.body;
  }
  constexpr int kRenders = 200;
  H2Client client(service_->port());
  for (int i = 0; i < kRenders; ++i) client.request("GET", graph(4096));
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  std::size_t refused = 0;
  while (refused == 0 && !client.closed && std::chrono::steady_clock::now() < deadline) {
    client.run(20ms, true);
    for (const auto& [id, r] : client.responses) refused += r.status == "503";
  }
  ASSERT_GT(refused, 0u);
  client.run(500ms, true);
  std::size_t answered_503 = 0;
  for (const auto& [id, r] : client.responses) {
    if (r.status != "503") continue;
    ++answered_503;
    EXPECT_EQ(r.body.rfind(R"({"message":"SERVICE_UNAVAILABLE: A render would wait about )", 0), 0u)
        << r.body;
    EXPECT_NE(r.body.find(R"("status":"503 Service Unavailable")"), std::string::npos) << r.body;
    std::optional<std::string> retry;
    for (const auto& [name, value] : r.headers) {
      if (name == "retry-after") retry = value;
    }
    ASSERT_TRUE(retry) << "stream " << id;
    EXPECT_GE(std::stoul(*retry), 1u) << *retry;
  }
  // Those let in wait at most the bound's worth of renders; the rest are
  // refused.
  EXPECT_GE(answered_503, 10u);
}

}  // namespace
}  // namespace plotforge::testing
