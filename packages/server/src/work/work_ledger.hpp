// The bytes that running requests hold beyond their bodies, across the
// whole service: decoded uploads not yet stored, smoothed copies made for a
// render, pixel and read-back buffers, encoded replies not yet sent.
//
// A request charges what it is about to hold before it allocates it and
// gets a lease, which gives the bytes back when it ends, whatever the
// request's road (answered, failed, abandoned, its reply dropped unsent).
// A charge that does not fit waits in line for a bounded time, then fails
// with WorkBusy (503); one larger than the whole budget fails at once with
// WorkBudget (413). The line grants the connections that wait in turn, each
// its own charges in arrival order, and nobody passes the charge whose turn
// it is.
//
//   auto lease = co_await ledger->charge(bytes, abandoned);   // waits when full
//   if (!lease) co_return core::fail(lease.error());
//   ...                                                      // allocate, work
//   lease->shrink_to(png.size());                            // keep what stays
//   reply.held = std::move(*lease).hold();                   // until it is sent
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <unordered_map>

#include <boost/asio/awaitable.hpp>

#include <core/expected.hpp>
#include <server/error.hpp>
#include <server/reply.hpp>

namespace plotforge::server {

class WorkLedger;

class WorkLease {
 public:
  WorkLease() = default;  // holds nothing
  WorkLease(WorkLease&& other) noexcept;
  WorkLease& operator=(WorkLease&& other) noexcept;
  WorkLease(const WorkLease&) = delete;
  WorkLease& operator=(const WorkLease&) = delete;
  ~WorkLease() { release(); }

  [[nodiscard]] std::uint64_t bytes() const { return bytes_; }
  // Gives back what is held above `bytes`; holding less never grows.
  void shrink_to(std::uint64_t bytes);
  void release() { shrink_to(0); }
  // The lease as the owner of a reply's bytes (Reply::held).
  [[nodiscard]] std::shared_ptr<const void> hold() &&;

 private:
  friend class WorkLedger;
  WorkLease(std::shared_ptr<WorkLedger> ledger, std::uint64_t bytes)
      : ledger_(std::move(ledger)), bytes_(bytes) {}

  std::shared_ptr<WorkLedger> ledger_;
  std::uint64_t bytes_ = 0;
};

class WorkLedger : public std::enable_shared_from_this<WorkLedger> {
 public:
  // How long a charge waits for room by default.
  static constexpr std::chrono::milliseconds kDefaultWait{20'000};

  [[nodiscard]] static std::shared_ptr<WorkLedger> create(
      std::uint64_t budget_bytes, std::chrono::milliseconds wait = kDefaultWait);

  // Success: a lease of `bytes`. Errors: WorkBudget when `bytes` exceed the
  // budget; WorkBusy when no room came within the wait. Waiters are served
  // connection by connection in turn (`connection`: Request::connection, 0
  // for work of no connection), each connection's in arrival order; a
  // waiter whose flag is raised leaves the line. A
  // waiter sleeps on a timer of its own executor, which must run one step at
  // a time (a loop of one thread, or a strand), as the service's loops do.
  [[nodiscard]] boost::asio::awaitable<core::Expected<WorkLease, ServerError>> charge(
      std::uint64_t bytes, AbandonFlag abandoned = nullptr, std::uint64_t connection = 0);

  [[nodiscard]] std::uint64_t budget() const { return budget_; }
  [[nodiscard]] std::uint64_t in_use() const;
  [[nodiscard]] std::size_t waiting() const;

  // Use create(): waiters and leases hold the ledger by a shared pointer.
  WorkLedger(std::uint64_t budget_bytes, std::chrono::milliseconds wait)
      : budget_(budget_bytes), wait_(wait) {}

 private:
  friend class WorkLease;
  struct Waiter;

  // WorkBudget when `bytes` exceed the whole budget: a charge that could
  // never be granted, however long it waited.
  [[nodiscard]] core::Expected<void, ServerError> could_fit(std::uint64_t bytes) const;

  void give_back(std::uint64_t bytes);
  // Grants the waiters at the head of the line that fit now (under mutex_);
  // the caller wakes them once the mutex is released.
  void grant_locked(std::deque<std::shared_ptr<Waiter>>& resumed);
  static void resume(std::deque<std::shared_ptr<Waiter>>& waiters);

  // The waiter whose turn it is: the first of the connection granted least
  // recently (never granted: first of all), the earliest of ties.
  [[nodiscard]] std::deque<std::shared_ptr<Waiter>>::iterator next_turn_locked();

  const std::uint64_t budget_;
  const std::chrono::milliseconds wait_;
  mutable std::mutex mutex_;
  std::uint64_t in_use_ = 0;
  std::deque<std::shared_ptr<Waiter>> line_;  // in arrival order
  // The grant count at each waiting connection's last grant (entries of
  // connections with nobody waiting are dropped).
  std::unordered_map<std::uint64_t, std::uint64_t> last_grant_;
  std::uint64_t grants_ = 0;
};

// Null ledger: no bound (a lease that holds nothing).
using SharedWorkLedger = std::shared_ptr<WorkLedger>;

// charge() on `ledger`, or an empty lease when there is none.
[[nodiscard]] boost::asio::awaitable<core::Expected<WorkLease, ServerError>> charge_work(
    const SharedWorkLedger& ledger, std::uint64_t bytes, AbandonFlag abandoned = nullptr,
    std::uint64_t connection = 0);

}  // namespace plotforge::server
