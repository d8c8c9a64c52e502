#include "render/render_workers.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <new>

#include "requests/handler_testing.hpp"

namespace plotforge::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// An io_context executor whose next submission throws once it is armed, as
// a post does when it cannot allocate.
class FailingOnce {
 public:
  FailingOnce(asio::io_context& io, std::shared_ptr<std::atomic<bool>> armed)
      : inner_(io.get_executor()), armed_(std::move(armed)) {}

  asio::execution_context& query(asio::execution::context_t) const noexcept {
    return inner_.context();
  }
  static constexpr asio::execution::blocking_t query(asio::execution::blocking_t) noexcept {
    return asio::execution::blocking.never;
  }
  FailingOnce require(asio::execution::blocking_t::never_t) const { return *this; }

  template <class F>
  void execute(F&& f) const {
    if (armed_->exchange(false)) throw std::bad_alloc();
    inner_.execute(std::forward<F>(f));
  }
  bool operator==(const FailingOnce& other) const noexcept { return inner_ == other.inner_; }
  bool operator!=(const FailingOnce& other) const noexcept { return !(*this == other); }

 private:
  asio::io_context::executor_type inner_;
  std::shared_ptr<std::atomic<bool>> armed_;
};

asio::awaitable<void> caller(RenderWorkers& workers, std::shared_ptr<std::atomic<bool>> armed,
                             std::shared_ptr<int> held, bool& resumed) {
  // The work arms the failure, so that the post back to this caller is the
  // submission that fails.
  (void)co_await workers.on_cpu([&armed] {
    armed->store(true);
    return 1;
  });
  resumed = true;
}

// A post back to the caller that throws stays inside the worker: the pool's
// thread goes on, and the caller's frame is unwound on its own loop, freeing
// what it held, instead of the process ending.
TEST(RenderWorkers, APostBackThatThrowsDropsOnlyItsCaller) {
  RenderWorkers workers(1);
  asio::io_context io;
  auto guard = asio::make_work_guard(io);
  auto armed = std::make_shared<std::atomic<bool>>(false);
  auto held = std::make_shared<int>(0);
  std::weak_ptr<int> watch = held;
  bool resumed = false;
  asio::co_spawn(FailingOnce(io, armed), caller(workers, armed, std::move(held), resumed),
                 asio::detached);
  const auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!watch.expired() && std::chrono::steady_clock::now() < give_up) io.run_one_for(20ms);
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(resumed);
  EXPECT_EQ(testing::run_to_end(workers.on_cpu([] { return 5; })), 5);
}

}  // namespace
}  // namespace plotforge::server
