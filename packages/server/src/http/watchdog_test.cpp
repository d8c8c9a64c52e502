#include "http/watchdog.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace plotforge::server::http {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A loop kept busy without a break (each task 300 ms, past the busy-loop
// threshold) does not push a deadline back for as long as it stays busy.
TEST(Watchdog, ABusyLoopMovesADeadlineOnlyABoundedWay) {
  asio::io_context io;
  auto watch = std::make_shared<Watchdog>(io.get_executor());
  const auto start = Clock::now();
  std::optional<Clock::time_point> expired;
  watch->on_expire([&] {
    expired = Clock::now();
    watch->stop();
  });
  asio::co_spawn(io, Watchdog::run(watch), asio::detached);
  watch->expires_after(100ms);
  // Busy for 6 s in steps, each posted behind the watchdog's wake-up.
  std::function<void()> busy = [&] {
    std::this_thread::sleep_for(300ms);
    if (Clock::now() - start < 6s && !expired) asio::post(io, busy);
  };
  asio::post(io, busy);
  io.run();
  ASSERT_TRUE(expired);
  EXPECT_LT(*expired - start, 4s);
}

}  // namespace
}  // namespace plotforge::server::http
