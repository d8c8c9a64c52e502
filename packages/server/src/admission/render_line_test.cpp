#include "admission/render_line.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "admission/line_reply.hpp"

namespace plotforge::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

const char* kind_name(LineRefusalKind kind) {
  switch (kind) {
    case LineRefusalKind::Full:
      return "Full";
    case LineRefusalKind::ConnectionFull:
      return "ConnectionFull";
    case LineRefusalKind::TooLong:
      return "TooLong";
    case LineRefusalKind::Abandoned:
      return "Abandoned";
  }
  return "?";
}

// A line on one test loop, whose turn the test itself holds first, so that
// what follows queues.
struct Line {
  asio::io_context io;
  RenderLine line;
  std::optional<RenderTurn> held;
  std::vector<std::string> log;  // "a1" when granted, "a1 Full" when refused
  std::vector<LineRefusal> refusals;

  explicit Line(RenderLineBounds bounds = {}) : line(io.get_executor(), bounds) { hold(); }

  // Takes the test's own turn, which is no render and teaches the line
  // nothing.
  void hold() {
    asio::co_spawn(
        io,
        [this]() -> asio::awaitable<void> {
          auto turn = co_await line.take_turn(99, 0, nullptr);
          if (turn) held.emplace(std::move(*turn));
          if (held) held->skip_timing();
        },
        asio::detached);
    io.run();
    io.restart();
  }

  // Asks for a turn; the turn, once granted, ends at once.
  void ask(std::string name, std::uint64_t connection, std::uint64_t pixels = 0,
           AbandonFlag flag = nullptr) {
    asio::co_spawn(
        io,
        [this, name, connection, pixels, flag]() -> asio::awaitable<void> {
          auto turn = co_await line.take_turn(connection, pixels, flag);
          if (turn) {
            log.push_back(name);
          } else {
            log.push_back(name + " " + kind_name(turn.error().kind));
            refusals.push_back(turn.error());
          }
        },
        asio::detached);
    // A loop that ran out of ready work stops; what is asked next must run.
    io.restart();
    io.poll();
  }

  // Ends the test's turn and runs until every waiter has had its own.
  void drain() {
    held.reset();
    io.run();
  }
};

TEST(RenderLine, ConnectionsTakeTurns) {
  struct Case {
    const char* arrivals;  // one connection letter per render, in arrival order
    std::vector<std::string> turns;
  } cases[] = {
      {"aaabbc", {"a1", "b1", "c1", "a2", "b2", "a3"}},
      {"abab", {"a1", "b1", "a2", "b2"}},
      {"aaaa", {"a1", "a2", "a3", "a4"}},
      // Later renders of a connection wait for its next round.
      {"aabca", {"a1", "b1", "c1", "a2", "a3"}},
  };
  for (const Case& c : cases) {
    Line l;
    std::map<char, int> count;
    for (const char* p = c.arrivals; *p; ++p) {
      l.ask(std::string(1, *p) + std::to_string(++count[*p]), static_cast<std::uint64_t>(*p));
    }
    EXPECT_EQ(l.line.waiting(), std::string(c.arrivals).size()) << c.arrivals;
    l.drain();
    EXPECT_EQ(l.log, c.turns) << c.arrivals;
    EXPECT_EQ(l.line.waiting(), 0u);
  }
}

TEST(RenderLine, BoundsRefuseAtOnce) {
  // Counts: two per connection, three in all.
  {
    Line l({.max_waiting = 3, .max_waiting_per_connection = 2});
    l.ask("a1", 1);
    l.ask("a2", 1);
    l.ask("a3", 1);
    l.ask("b1", 2);
    l.ask("c1", 3);
    EXPECT_EQ(l.log, (std::vector<std::string>{"a3 ConnectionFull", "c1 Full"}));
    ASSERT_EQ(l.refusals.size(), 2u);
    EXPECT_EQ(l.refusals[0].bound, 2u);
    EXPECT_EQ(l.refusals[1].bound, 3u);
    for (const auto& r : l.refusals) EXPECT_GE(r.retry_after_seconds, 1u);
    l.drain();
    EXPECT_EQ(l.log.size(), 5u);
  }
  // Expected time: a burst from one connection is refused once its own
  // renders would take past the bound, while another connection's first
  // render waits for one render of each connection only and is let in.
  // Before any render is timed, a pixel is taken as 50 ns: 8,000,000
  // pixels about 0.41 s.
  {
    Line l({.max_expected_wait = 1000ms, .timed_before_refusing = 0});
    constexpr std::uint64_t kBig = 8'000'000;
    l.ask("a1", 1, kBig);
    l.ask("a2", 1, kBig);
    l.ask("a3", 1, kBig);  // waits for a1 and a2: 0.83 s
    l.ask("a4", 1, kBig);  // 1.24 s
    l.ask("b1", 2, kBig);  // waits for a1 only
    l.ask("c1", 3, kBig);  // a1 and b1
    l.ask("d1", 4, kBig);  // a1, b1 and c1: 1.24 s
    EXPECT_EQ(l.log, (std::vector<std::string>{"a4 TooLong", "d1 TooLong"}));
    ASSERT_EQ(l.refusals.size(), 2u);
    EXPECT_EQ(l.refusals[0].bound, 1000u);
    EXPECT_NEAR(static_cast<double>(l.refusals[0].expected_wait_ms), 1240, 50);
    EXPECT_EQ(l.refusals[0].retry_after_seconds, 1u);
    l.drain();
  }
  // An idle line lets in a render of any size: the bound is on the wait.
  {
    asio::io_context io;
    RenderLine line(io.get_executor(), {.max_expected_wait = 1ms});
    bool granted = false;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          granted = (co_await line.take_turn(1, 1'000'000'000'000, nullptr)).has_value();
        },
        asio::detached);
    io.run();
    EXPECT_TRUE(granted);
  }
}

// The line learns the seconds per pixel from the turns it hands out, except
// from those that drew nothing: instant turns of huge canvases would teach
// it that renders cost nothing, and let any burst in.
TEST(RenderLine, TurnsThatDrewNothingTeachNothing) {
  for (bool skipped : {true, false}) {
    Line l({.max_expected_wait = 1000ms, .timed_before_refusing = 0});
    l.held.reset();
    for (int i = 0; i < 20; ++i) {
      asio::co_spawn(
          l.io,
          [&]() -> asio::awaitable<void> {
            auto turn = co_await l.line.take_turn(1, 4'000'000'000, nullptr);
            if (skipped) turn->skip_timing();
          },
          asio::detached);
      l.io.run();
      l.io.restart();
    }
    l.hold();
    for (int i = 1; i <= 4; ++i) l.ask("a" + std::to_string(i), 1, 8'000'000);
    const std::vector<std::string> refused =
        skipped ? std::vector<std::string>{"a4 TooLong"} : std::vector<std::string>{};
    EXPECT_EQ(l.log, refused) << (skipped ? "skipped" : "timed");
    l.drain();
  }
}

TEST(RenderLine, RefusalsAnswer503WithRetryAfter) {
  struct Case {
    LineRefusal refusal;
    std::string body;
    std::string retry_after;
  } cases[] = {
      {{LineRefusalKind::TooLong, 12, 41'500, 30'000},
       R"({"message":"SERVICE_UNAVAILABLE: A render would wait about 41 s for its turn, longer )"
       R"(than the render line's bound of 30 s","status":"503 Service Unavailable"})",
       "12"},
      {{LineRefusalKind::ConnectionFull, 3, 0, 256},
       R"({"message":"SERVICE_UNAVAILABLE: This connection has 256 renders waiting for their )"
       R"(turn already","status":"503 Service Unavailable"})",
       "3"},
      {{LineRefusalKind::Full, 1, 0, 1024},
       R"({"message":"SERVICE_UNAVAILABLE: The render line is full: 1024 renders are waiting )"
       R"(for their turn","status":"503 Service Unavailable"})",
       "1"},
  };
  for (const Case& c : cases) {
    Reply reply = line_refusal_reply(c.refusal);
    EXPECT_EQ(reply.status, 503u);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.header("content-type"), "application/json");
    EXPECT_EQ(reply.header("retry-after"), c.retry_after);
  }
  Reply gone = line_refusal_reply({LineRefusalKind::Abandoned});
  EXPECT_EQ(gone.status, 503u);
  EXPECT_TRUE(gone.body.empty());
  EXPECT_TRUE(gone.headers.empty());
}

// A waiter whose client leaves is resumed by the sweeps while the turn is
// still held, and takes no turn; one that left before asking is refused at
// once.
TEST(RenderLine, AbandonedWaitersLeaveAtOnce) {
  Line l({.abandon_sweep = 5ms});
  auto leaves = std::make_shared<std::atomic<bool>>(false);
  auto left = std::make_shared<std::atomic<bool>>(true);
  l.ask("a1", 1, 0, leaves);
  l.ask("a2", 1);
  l.ask("b1", 2, 0, left);
  EXPECT_EQ(l.log, (std::vector<std::string>{"b1 Abandoned"}));
  EXPECT_EQ(l.line.waiting(), 2u);
  leaves->store(true);
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (l.log.size() < 2 && std::chrono::steady_clock::now() < give_up) l.io.run_one_for(50ms);
  EXPECT_EQ(l.log, (std::vector<std::string>{"b1 Abandoned", "a1 Abandoned"}));
  EXPECT_EQ(l.line.waiting(), 1u);
  ASSERT_TRUE(l.held && l.held->active());
  l.drain();
  EXPECT_EQ(l.log.back(), "a2");
}

// Takes `n` turns of `cost` one after another, each held for `hold`.
void teach(Line& l, int n, RenderCost cost, std::chrono::milliseconds hold) {
  l.held.reset();
  for (int i = 0; i < n; ++i) {
    asio::co_spawn(
        l.io,
        [&]() -> asio::awaitable<void> {
          auto turn = co_await l.line.take_turn(50 + i, cost, nullptr);
          std::this_thread::sleep_for(hold);
        },
        asio::detached);
    l.io.run();
    l.io.restart();
  }
  l.hold();
}

// Thumbnails of a large histogram take long for their canvas: the line
// counts the histogram's texels too, so what it learns from them does not
// make ordinary renders look slow.
TEST(RenderLine, ThumbnailsOfALargeHistogramCauseNoRefusal) {
  Line l({.max_expected_wait = 1000ms});
  constexpr std::uint64_t kTexels = 4096ull * 4096ull;
  teach(l, 3, RenderCost(32 * 32, kTexels), 150ms);
  // Four 2000 x 2000 renders of small histograms: about 0.15 s each by
  // pixel and texel, 2.3 s by pixel alone.
  for (int c = 1; c <= 4; ++c) l.ask("c" + std::to_string(c), c, 2000 * 2000);
  EXPECT_EQ(l.log, std::vector<std::string>{});
  l.drain();
}

// A line that has timed fewer renders than its bound asks refuses on counts
// only, never on its guess of render times.
TEST(RenderLine, AnUntaughtLineRefusesNoRenderOnItsGuess) {
  Line l({.max_expected_wait = 1ms});
  for (int c = 1; c <= 4; ++c) l.ask("c" + std::to_string(c), c, 8'000'000);
  EXPECT_EQ(l.log, std::vector<std::string>{});
  l.drain();
  EXPECT_EQ(l.log.size(), 4u);
}

}  // namespace
}  // namespace plotforge::server
