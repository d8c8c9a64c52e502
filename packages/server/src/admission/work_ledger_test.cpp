#include "admission/work_ledger.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <map>
#include <thread>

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
            auto lease = co_await ledger->charge(c.charges[i].bytes,
                                                 RequestContext(flags[i], c.charges[i].connection));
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

// Charges spawned on one loop, each recording when it is granted.
struct Line {
  asio::io_context io;
  std::shared_ptr<WorkLedger> ledger;
  std::vector<std::string> granted;
  std::map<std::string, WorkLease> leases;
  std::map<std::string, std::optional<bool>> outcome;  // true: granted

  explicit Line(std::uint64_t budget, std::chrono::milliseconds wait = std::chrono::seconds(10))
      : ledger(WorkLedger::create(budget, wait)) {}

  void charge(const std::string& name, std::uint64_t bytes, std::uint64_t connection,
              AbandonFlag flag = nullptr) {
    asio::co_spawn(
        io,
        [this, name, bytes, connection, flag]() -> asio::awaitable<void> {
          auto lease = co_await ledger->charge(bytes, RequestContext(flag, connection));
          outcome[name] = bool(lease);
          if (lease) {
            granted.push_back(name);
            leases.emplace(name, std::move(*lease));
          }
        },
        asio::detached);
    settle();
  }
  void release(const std::string& name) {
    leases.erase(name);
    settle();
  }
  // Runs what is ready (and one sweep).
  void settle() {
    for (int i = 0; i < 5; ++i) {
      io.run_for(std::chrono::milliseconds(10));
      io.restart();
    }
  }
};

// A client that opens a connection per request joins the rotation at the
// back each time: it never passes a keep-alive client that waits already.
TEST(WorkLedger, ReconnectingClientsDoNotPassAKeepAliveOne) {
  Line line(100);
  line.charge("holder", 100, 99);
  line.charge("keep-1", 60, 1);
  line.charge("new-2", 60, 2);
  line.charge("new-3", 60, 3);
  line.release("holder");
  EXPECT_EQ(line.granted.back(), "keep-1");
  line.release("keep-1");
  EXPECT_EQ(line.granted.back(), "new-2");
  // The keep-alive client's next request, then more new connections.
  line.charge("keep-2", 60, 1);
  line.charge("new-4", 60, 4);
  line.charge("new-5", 60, 5);
  for (const char* done : {"new-2", "new-3", "keep-2", "new-4"}) line.release(done);
  EXPECT_EQ(line.granted, (std::vector<std::string>{"holder", "keep-1", "new-2", "new-3", "keep-2",
                                                    "new-4", "new-5"}));
  line.release("new-5");
  EXPECT_EQ(line.ledger->in_use(), 0u);
}

// A waiter whose client leaves goes at once, from wherever it stands, and
// those behind it keep their places.
TEST(WorkLedger, AWaiterWhoseClientLeftGoesAtOnce) {
  Line line(100);
  line.charge("holder", 100, 9);
  auto flag = std::make_shared<std::atomic<bool>>(false);
  line.charge("first", 60, 1);
  line.charge("leaves", 60, 2, flag);
  line.charge("third", 60, 3);
  EXPECT_EQ(line.ledger->waiting(), 3u);
  flag->store(true);
  line.settle();
  ASSERT_TRUE(line.outcome["leaves"]);
  EXPECT_FALSE(*line.outcome["leaves"]);
  EXPECT_EQ(line.ledger->waiting(), 2u);
  line.release("holder");
  line.release("first");
  EXPECT_EQ(line.granted, (std::vector<std::string>{"holder", "first", "third"}));
}

// One connection holds at most its share while it asks for more; others'
// charges that fit pass it.
TEST(WorkLedger, AConnectionHoldsNoMoreThanItsShare) {
  Line line(100);
  ASSERT_EQ(line.ledger->share(), 50u);
  ASSERT_EQ(line.ledger->reply_share(), 50u);
  line.charge("own-1", 40, 1);
  line.charge("own-2", 20, 1);  // 60 would be past its share
  line.charge("other", 20, 2);
  EXPECT_EQ(line.granted, (std::vector<std::string>{"own-1", "other"}));
  EXPECT_EQ(line.ledger->held_by(1), 40u);
  line.release("own-1");
  EXPECT_EQ(line.granted.back(), "own-2");
  // Holding nothing, a connection may take more than its share.
  line.release("own-2");
  line.charge("large", 70, 1);
  EXPECT_EQ(line.granted.back(), "large");
}

// Replies are held to the reply share, less a reserve for small replies: a
// connection's small chart does not wait for its large ones to be sent.
TEST(WorkLedger, SmallRepliesHaveAReserveInTheReplyShare) {
  asio::io_context io;
  auto ledger = WorkLedger::create(1000, std::chrono::seconds(10));
  ASSERT_EQ(ledger->reply_share(), 500u);  // reserve 62, small replies up to 7 bytes
  std::vector<std::string> granted;
  std::vector<WorkLease> leases;
  auto charge = [&](std::string name, std::uint64_t bytes) {
    asio::co_spawn(
        io,
        [&, name, bytes]() -> asio::awaitable<void> {
          auto lease = co_await ledger->charge(bytes, RequestContext(nullptr, 1), Charged::Reply);
          if (lease) {
            granted.push_back(name);
            leases.push_back(std::move(*lease));
          }
        },
        asio::detached);
    io.run_for(std::chrono::milliseconds(30));
    io.restart();
  };
  charge("large-1", 400);
  charge("large-2", 100);  // 500 would pass the 438 left for large replies
  charge("small-1", 7);
  // The small one goes past its connection's large one, in the reserve.
  EXPECT_EQ(granted, (std::vector<std::string>{"large-1", "small-1"}));
  leases.clear();
  io.run_for(std::chrono::milliseconds(30));
  EXPECT_EQ(granted, (std::vector<std::string>{"large-1", "small-1", "large-2"}));
  leases.clear();
  io.run_for(std::chrono::milliseconds(30));
  EXPECT_EQ(ledger->in_use(), 0u);
}

// A small charge passes a large head for a while; after that the head keeps
// its place, so a stream of small charges cannot starve it.
TEST(WorkLedger, SmallChargesPassALargeHeadForABoundedTime) {
  Line line(100);
  line.charge("holder", 30, 9);
  line.charge("large", 80, 1);
  line.charge("small-1", 10, 2);
  EXPECT_EQ(line.granted.back(), "small-1");
  std::this_thread::sleep_for(WorkLedger::kPassWindow + std::chrono::milliseconds(50));
  line.charge("small-2", 10, 3);
  EXPECT_EQ(line.granted.back(), "small-1");
  line.release("holder");
  line.release("small-1");
  EXPECT_EQ(line.granted, (std::vector<std::string>{"holder", "small-1", "large", "small-2"}));
}

// Charges and releases from many threads at once: every waiter is woken on
// its own executor, whatever thread frees the room.
TEST(WorkLedger, ManyThreadsChargeAndRelease) {
  asio::thread_pool pool(4);
  auto ledger = WorkLedger::create(100, std::chrono::seconds(30));
  std::atomic<int> done{0}, granted{0};
  constexpr int kTasks = 200;
  for (int i = 0; i < kTasks; ++i) {
    asio::co_spawn(
        pool,
        [&, i]() -> asio::awaitable<void> {
          auto lease = co_await ledger->charge(30 + i % 40, RequestContext(nullptr, 1 + i % 7));
          if (lease) ++granted;
          co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
          lease = core::fail(ServerError::work_busy("dropped"));
          ++done;
        },
        asio::detached);
  }
  pool.join();
  EXPECT_EQ(done, kTasks);
  EXPECT_EQ(granted, kTasks);
  EXPECT_EQ(ledger->in_use(), 0u);
  EXPECT_EQ(ledger->waiting(), 0u);
}

}  // namespace
}  // namespace plotforge::server
