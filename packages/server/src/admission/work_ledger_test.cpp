#include "admission/work_ledger.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <string>
#include <vector>

namespace plotforge::server {
namespace {

namespace asio = boost::asio;

enum class Outcome { Granted, Busy, TooLarge };

struct Charge {
  std::uint64_t bytes;
  bool abandon = false;          // its client leaves while it waits
  std::uint64_t connection = 0;  // the first lease is connection 0's
};

enum class Then { Nothing, Release, ShrinkTo30, DropHeldReply };

struct Case {
  const char* name;
  std::uint64_t budget;
  std::uint64_t held;  // charged first and kept until `then`
  std::vector<Charge> charges;
  Then then;
  std::vector<Outcome> outcomes;  // per charge
  std::vector<int> grant_order;   // indexes of the granted charges, in the order they got in
};

// Each case: a first lease, then charges that may wait behind it, then what
// becomes of the first lease. Every lease is dropped at the end, and the
// ledger must be back at zero with nobody waiting.
TEST(WorkLedger, ChargesWaitInTurnAndEveryRoadRefunds) {
  const std::vector<Case> cases = {
      {"fits at once", 100, 40, {{60}}, Then::Nothing, {Outcome::Granted}, {0}},
      {"larger than the whole budget is refused at once",
       100,
       0,
       {{101}},
       Then::Nothing,
       {Outcome::TooLarge},
       {}},
      {"a small one that fits passes a head that does not",
       100,
       80,
       {{50, false, 1}, {10, false, 2}},
       Then::Release,
       {Outcome::Granted, Outcome::Granted},
       {1, 0}},
      {"no room within the wait", 100, 80, {{50}}, Then::Nothing, {Outcome::Busy}, {}},
      {"connections take turns: the second's charge passes the first's later ones",
       100,
       100,
       {{50, false, 1}, {50, false, 1}, {50, false, 2}},
       Then::Release,
       {Outcome::Granted, Outcome::Busy, Outcome::Granted},
       {0, 2}},
      {"a head that times out lets the next one in",
       100,
       60,
       {{50}, {30}},
       Then::Nothing,
       {Outcome::Busy, Outcome::Granted},
       {1}},
      {"an abandoned waiter leaves the line",
       100,
       80,
       {{50, true}, {40}},
       Then::Release,
       {Outcome::Busy, Outcome::Granted},
       {1}},
      {"shrinking a lease gives room back",
       100,
       80,
       {{60}},
       Then::ShrinkTo30,
       {Outcome::Granted},
       {0}},
      {"a reply's bytes come back when the reply is dropped unsent",
       100,
       90,
       {{50}},
       Then::DropHeldReply,
       {Outcome::Granted},
       {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    asio::io_context io;
    auto ledger = WorkLedger::create(c.budget, std::chrono::milliseconds(200));
    std::vector<std::optional<Outcome>> outcomes(c.charges.size());
    std::vector<int> order;
    std::vector<WorkLease> leases;
    std::vector<AbandonFlag> flags;

    std::optional<WorkLease> first;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto lease = co_await ledger->charge(c.held);
          EXPECT_TRUE(lease);
          if (lease) first.emplace(std::move(*lease));
        },
        asio::detached);
    io.run();
    io.restart();
    ASSERT_TRUE(first);
    std::shared_ptr<const void> held_reply;
    if (c.then == Then::DropHeldReply) held_reply = std::move(*first).hold();

    for (std::size_t i = 0; i < c.charges.size(); ++i) {
      flags.push_back(std::make_shared<std::atomic<bool>>(false));
      asio::co_spawn(
          io,
          [&, i]() -> asio::awaitable<void> {
            auto lease =
                co_await ledger->charge(c.charges[i].bytes, flags[i], c.charges[i].connection);
            if (lease) {
              outcomes[i] = Outcome::Granted;
              order.push_back(static_cast<int>(i));
              leases.push_back(std::move(*lease));
            } else {
              outcomes[i] = status_of(lease.error()) == 413 ? Outcome::TooLarge : Outcome::Busy;
            }
          },
          asio::detached);
    }
    io.poll();  // every charge has either its answer or its place in line
    for (std::size_t i = 0; i < c.charges.size(); ++i) {
      if (c.charges[i].abandon) flags[i]->store(true);
    }
    switch (c.then) {
      case Then::Nothing:
        break;
      case Then::Release:
        first->release();
        break;
      case Then::ShrinkTo30:
        first->shrink_to(30);
        break;
      case Then::DropHeldReply:
        held_reply.reset();
        break;
    }
    io.run();

    for (std::size_t i = 0; i < c.charges.size(); ++i) {
      ASSERT_TRUE(outcomes[i]) << i;
      EXPECT_EQ(*outcomes[i], c.outcomes[i]) << i;
    }
    EXPECT_EQ(order, c.grant_order);
    EXPECT_EQ(ledger->waiting(), 0u);
    leases.clear();
    first.reset();
    EXPECT_EQ(ledger->in_use(), 0u);
  }
}

TEST(WorkLedger, RefusalsSayWhichBudget) {
  asio::io_context io;
  auto ledger = WorkLedger::create(10, std::chrono::milliseconds(1));
  std::optional<ServerError> too_large;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto lease = co_await ledger->charge(11);
        if (!lease) too_large = lease.error();
      },
      asio::detached);
  io.run();
  ASSERT_TRUE(too_large);
  EXPECT_EQ(too_large->kind, ServerErrorKind::WorkBudget);
  EXPECT_EQ(to_string(*too_large),
            "Work Error: 11 bytes of work in flight, more than the work budget of 10 bytes "
            "(PLOTFORGE_WORK_BYTES)");
}

}  // namespace
}  // namespace plotforge::server
