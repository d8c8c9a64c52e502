// The bytes that running requests hold beyond their bodies, across the
// whole service: decoded uploads not yet stored, smoothed copies made for a
// render, pixel and read-back buffers, encoded replies not yet sent.
//
// A request charges what it is about to hold before it allocates it and
// gets a lease, which gives the bytes back when it ends, whatever the
// request's road (answered, failed, abandoned, its reply dropped unsent).
// A charge larger than the whole budget fails at once with WorkBudget (413);
// one that does not fit waits in the fair line for a bounded time, then fails
// with WorkBusy (503, with retry-after). The line:
// - takes connections in turn (Rotation), each its own charges in order;
// - drops a waiter whose client left within one sweep, wherever it stands;
// - lets charges that fit pass a head that does not for a bounded time
//   (kPassWindow), after which nobody passes it, so it is never starved;
// - bounds what one connection holds, in running charges and unsent replies
//   together, by its share (half the budget): past it the connection's next
//   charge waits for its own bytes to come back. Work whose bytes become its
//   reply (a chart's SVG, an image file) is held to the reply share instead
//   (HTTP/2's bound on unsent replies), so a burst on a connection that
//   never reads holds that bound plus one reply. An eighth of the reply
//   share is kept for small replies (at most an eighth of that each), so
//   that a small chart is not held behind its connection's large ones. A
//   connection holding nothing may always charge, so one large request
//   still runs.
//
//   auto lease = co_await charge_work(ledger, bytes, context);  // waits when full
//   if (!lease) co_return core::fail(lease.error());
//   ...                                                      // allocate, work
//   lease->shrink_to(png.size());                            // keep what stays
//   reply.held_work = std::move(*lease).hold();                   // until it is sent
#pragma once

#include "admission/request_context.hpp"
#include "admission/rotation.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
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
  // The lease as the owner of a reply's bytes (Reply::held_work).
  [[nodiscard]] std::shared_ptr<const void> hold() &&;

 private:
  friend class WorkLedger;
  WorkLease(std::shared_ptr<WorkLedger> ledger, std::uint64_t bytes, std::uint64_t connection,
            bool small)
      : ledger_(std::move(ledger)), bytes_(bytes), connection_(connection), small_(small) {}

  std::shared_ptr<WorkLedger> ledger_;
  std::uint64_t bytes_ = 0;
  std::uint64_t connection_ = 0;
  bool small_ = false;  // held in its connection's reserve for small replies
};

using ChargeResult = core::Expected<WorkLease, ServerError>;

// What a charge's bytes become: work of the request only, or its reply.
enum class Charged { Work, Reply };

struct WorkLedgerBounds {
  // How long a charge waits for room.
  std::chrono::milliseconds wait{20'000};
  // What one connection may hold while it asks for more (0: half the budget).
  std::uint64_t connection_share = 0;
  // The same, for charges that become replies (0: kDefaultReplyShare, at
  // most the connection share).
  std::uint64_t reply_share = 0;
  // How often waiters are checked for clients that left and for their wait's end.
  std::chrono::milliseconds sweep{20};
};

class WorkLedger : public std::enable_shared_from_this<WorkLedger> {
 public:
  static constexpr std::chrono::milliseconds kDefaultWait{20'000};
  // The default reply share of one connection: HTTP/2's bound on unsent replies.
  static constexpr std::uint64_t kDefaultReplyShare = std::uint64_t{64} << 20;
  // How long charges that fit may pass a head that does not.
  static constexpr std::chrono::milliseconds kPassWindow{1'000};
  // The retry-after of a charge that waited in vain.
  static constexpr std::uint64_t kRetryAfterSeconds = 1;

  [[nodiscard]] static std::shared_ptr<WorkLedger> create(std::uint64_t budget_bytes,
                                                          WorkLedgerBounds bounds);
  [[nodiscard]] static std::shared_ptr<WorkLedger> create(
      std::uint64_t budget_bytes, std::chrono::milliseconds wait = kDefaultWait) {
    return create(budget_bytes, WorkLedgerBounds{wait});
  }

  // Success: a lease of `bytes`. Errors: WorkBudget when `bytes` exceed the
  // budget; WorkBusy when no room came within the wait, or the client left.
  // The caller's executor may be anything: the outcome is posted to it.
  [[nodiscard]] boost::asio::awaitable<ChargeResult> charge(std::uint64_t bytes,
                                                            RequestContext context = {},
                                                            Charged as = Charged::Work);

  [[nodiscard]] std::uint64_t budget() const { return budget_; }
  [[nodiscard]] std::uint64_t share() const { return share_; }
  [[nodiscard]] std::uint64_t reply_share() const { return reply_share_; }
  [[nodiscard]] std::uint64_t in_use() const;
  // What `connection`'s leases hold now.
  [[nodiscard]] std::uint64_t held_by(std::uint64_t connection) const;
  [[nodiscard]] std::size_t waiting() const;

  // Use create(): waiters and leases hold the ledger by a shared pointer.
  WorkLedger(std::uint64_t budget_bytes, WorkLedgerBounds bounds);

  struct Waiter;

 private:
  friend class WorkLease;

  void give_back(std::uint64_t bytes, std::uint64_t connection, bool small);
  void take_locked(std::uint64_t bytes, std::uint64_t connection, bool small);
  [[nodiscard]] WorkLease lease_for(const Waiter& w);
  [[nodiscard]] bool fits_locked(std::uint64_t bytes) const;
  [[nodiscard]] bool within_share_locked(const Waiter& w) const;
  [[nodiscard]] bool within_share_locked(std::uint64_t bytes, std::uint64_t connection,
                                         std::uint64_t share, bool small) const;
  // Whether a charge of `bytes` as `as` is held in the reserve for small replies.
  [[nodiscard]] bool is_small(std::uint64_t bytes, Charged as) const {
    return as == Charged::Reply && bytes <= small_reply_;
  }
  struct Outcomes;
  // Grants every waiter that may go now and drops those whose client left
  // (under mutex_); the caller delivers `out` once the mutex is released.
  void grant_locked(std::chrono::steady_clock::time_point now, Outcomes& out);
  // Drops the waiters whose client left.
  void drop_locked(Outcomes& out);
  void deliver(Outcomes& out);
  [[nodiscard]] static boost::asio::awaitable<ChargeResult> wait_in_line(
      std::shared_ptr<WorkLedger> self, std::uint64_t bytes, std::uint64_t share, bool small,
      RequestContext context, boost::asio::any_io_executor loop);
  void sweep_once(std::chrono::steady_clock::time_point now, bool& done);
  static boost::asio::awaitable<void> sweep(std::shared_ptr<WorkLedger> self);

  const std::uint64_t budget_;
  const std::uint64_t share_;
  const std::uint64_t reply_share_;
  const WorkLedgerBounds bounds_;
  mutable std::mutex mutex_;
  std::uint64_t in_use_ = 0;
  const std::uint64_t small_reserve_;  // of the reply share, for small replies
  const std::uint64_t small_reply_;    // the largest small reply
  // By connection, nonzero only: what its leases hold, and of that what its
  // small replies hold.
  std::unordered_map<std::uint64_t, std::uint64_t> held_, small_held_;
  Rotation<Waiter> line_;
  const Waiter* head_ = nullptr;  // the waiter others may pass, since head_since_
  std::chrono::steady_clock::time_point head_since_;
  bool sweeping_ = false;
};

// Null ledger: no bound (a lease that holds nothing).
using SharedWorkLedger = std::shared_ptr<WorkLedger>;

// charge() on `ledger`, or an empty lease when there is none.
[[nodiscard]] boost::asio::awaitable<ChargeResult> charge_work(const SharedWorkLedger& ledger,
                                                               std::uint64_t bytes,
                                                               RequestContext context = {},
                                                               Charged as = Charged::Work);

}  // namespace plotforge::server
