#include <server/async_mutex.hpp>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/this_coro.hpp>

namespace asio = boost::asio;

namespace plotforge::server {

template <class Handler>
struct AsyncLock::WaiterFor final : AsyncLock::Waiter {
  explicit WaiterFor(Handler h) : handler(std::move(h)) {}
  void resume() override {
    auto ex = asio::get_associated_executor(handler);
    asio::post(ex, std::move(handler));
  }
  Handler handler;
};

bool AsyncLock::try_acquire() {
  std::lock_guard l(mutex_);
  if (held_) return false;
  held_ = true;
  return true;
}

asio::awaitable<void> AsyncLock::acquire() {
  if (try_acquire()) co_return;
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this](auto handler) {
        std::unique_lock l(mutex_);
        if (!held_) {
          // Freed between the fast path and here.
          held_ = true;
          l.unlock();
          asio::post(std::move(handler));
          return;
        }
        waiters_.push_back(std::make_unique<WaiterFor<decltype(handler)>>(std::move(handler)));
      },
      asio::use_awaitable);
}

void AsyncLock::unlock() {
  std::unique_ptr<Waiter> next;
  {
    std::lock_guard l(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    // Ownership passes to the waiter: `held_` stays true.
    next = std::move(waiters_.front());
    waiters_.pop_front();
  }
  // Resume the waiter on its own executor, never inside the releaser's frame.
  next->resume();
}

}  // namespace plotforge::server
