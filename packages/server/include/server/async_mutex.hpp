// One-holder asynchronous locks for the shared `State` and `Backend`.
//
// A task that waits is suspended, never blocking its worker thread; waiters
// are served first come, first served, and the lock passes straight from the
// releasing holder to the next waiter, so no late comer can overtake.
//
//   auto guard = co_await state->lock();   // suspends while another holds it
//   guard->insert_chart(...);               // T& through the guard
//   // released when `guard` goes out of scope (or guard.unlock())
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace plotforge::server {

class AsyncLock {
 public:
  AsyncLock() = default;
  AsyncLock(const AsyncLock&) = delete;
  AsyncLock& operator=(const AsyncLock&) = delete;

  // Completes once this caller holds the lock; pair with `unlock`.
  boost::asio::awaitable<void> acquire();
  // Takes the lock when it is free and nobody waits; true on success.
  bool try_acquire();
  // Hands the lock to the longest waiter, or frees it.
  void unlock();

 private:
  // Type-erased suspended task; `resume` posts it to its own executor.
  struct Waiter {
    virtual ~Waiter() = default;
    virtual void resume() = 0;
  };
  template <class Handler>
  struct WaiterFor;
  std::mutex mutex_;
  bool held_ = false;
  std::deque<std::unique_ptr<Waiter>> waiters_;
};

template <class T>
class AsyncGuard {
 public:
  AsyncGuard(AsyncLock* lock, T* value) : lock_(lock), value_(value) {}
  AsyncGuard(AsyncGuard&& other) noexcept
      : lock_(std::exchange(other.lock_, nullptr)), value_(other.value_) {}
  AsyncGuard& operator=(AsyncGuard&& other) noexcept {
    if (this != &other) {
      unlock();
      lock_ = std::exchange(other.lock_, nullptr);
      value_ = other.value_;
    }
    return *this;
  }
  AsyncGuard(const AsyncGuard&) = delete;
  AsyncGuard& operator=(const AsyncGuard&) = delete;
  ~AsyncGuard() { unlock(); }

  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  bool owns_lock() const { return lock_ != nullptr; }

  void unlock() {
    if (lock_) std::exchange(lock_, nullptr)->unlock();
  }

 private:
  AsyncLock* lock_;
  T* value_;
};

// A value reachable only through its lock (shared by reference counting:
// std::shared_ptr<AsyncMutex<State>>). The value sits behind a pointer so that
// code where T is only declared can still pass such locks around.
template <class T>
class AsyncMutex {
 public:
  template <class... Args>
  explicit AsyncMutex(Args&&... args) : value_(std::make_unique<T>(std::forward<Args>(args)...)) {}

  [[nodiscard]] boost::asio::awaitable<AsyncGuard<T>> lock() {
    co_await lock_.acquire();
    co_return AsyncGuard<T>(&lock_, value_.get());
  }

 private:
  AsyncLock lock_;
  std::unique_ptr<T> value_;
};

}  // namespace plotforge::server
