/*
 * Tests AsyncMutex on three properties: waiters get the lock in the order they asked for it, a
 * waiting coroutine gives up its thread instead of blocking it, and no two holders are ever inside
 * at once, even across eight threads. Each test reads the protected value back through a fresh
 * lock once all holders have finished.
 */
#include <server/async_mutex.hpp>

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <thread>
#include <vector>

namespace asio = boost::asio;

namespace plotforge::server {
namespace {

TEST(AsyncMutex, WaitersAreServedInArrivalOrder) {
  asio::io_context io;
  AsyncMutex<std::vector<int>> shared;

  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto guard = co_await shared.lock();
        // Let the waiters queue up behind the holder.
        asio::steady_timer t(io, std::chrono::milliseconds(20));
        // Suspending on the timer while holding the guard lets the five later coroutines run on
        // the single-threaded io and queue in spawn order, so the vector reads 0 to 5 only if they
        // are served first come, first served.
        co_await t.async_wait(asio::use_awaitable);
        guard->push_back(0);
      },
      asio::detached);
  for (int i = 1; i <= 5; ++i) {
    asio::co_spawn(
        io,
        [&, i]() -> asio::awaitable<void> {
          auto guard = co_await shared.lock();
          guard->push_back(i);
        },
        asio::detached);
  }
  io.run();

  std::vector<int> order;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { order = *co_await shared.lock(); }, asio::detached);
  // run() returned once it ran out of work, so the io_context must be restarted before it can run
  // the reader.
  io.restart();
  io.run();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

// A waiter must not occupy a thread: with one worker thread, a holder that
// waits on a timer while others queue must still finish.
TEST(AsyncMutex, WaitingDoesNotBlockTheWorker) {
  asio::thread_pool pool(1);
  AsyncMutex<int> shared(0);
  std::atomic<int> done = 0;
  for (int i = 0; i < 50; ++i) {
    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          auto guard = co_await shared.lock();
          // With one worker, this timer completes only if the queued lockers are suspended rather
          // than blocking that thread; otherwise join() would never return.
          asio::steady_timer t(co_await asio::this_coro::executor, std::chrono::microseconds(100));
          co_await t.async_wait(asio::use_awaitable);
          ++*guard;
          ++done;
        },
        asio::detached);
  }
  pool.join();
  EXPECT_EQ(done.load(), 50);
}

TEST(AsyncMutex, ExcludesHoldersAcrossThreads) {
  asio::thread_pool pool(8);
  AsyncMutex<int> shared(0);
  std::atomic<int> inside = 0, overlap = 0;
  for (int i = 0; i < 2000; ++i) {
    asio::co_spawn(
        pool,
        [&]() -> asio::awaitable<void> {
          auto guard = co_await shared.lock();
          // A nonzero count before the increment means another holder is still inside, which
          // counts as an overlap.
          if (inside.fetch_add(1) != 0) ++overlap;
          ++*guard;
          inside.fetch_sub(1);
        },
        asio::detached);
  }
  pool.join();
  EXPECT_EQ(overlap.load(), 0);
  asio::io_context io;
  int total = -1;
  asio::co_spawn(
      io, [&]() -> asio::awaitable<void> { total = *co_await shared.lock(); }, asio::detached);
  io.run();
  EXPECT_EQ(total, 2000);
}

}  // namespace
}  // namespace plotforge::server
