/*
 * Admits work by its bytes against one budget and a per-connection share. charge takes a fast path
 * under mutex_ when nobody waits and the bytes fit both; otherwise wait_in_line queues a Waiter in
 * the Rotation `line_` and starts one sweep coroutine on the caller's loop. Every pass over the
 * line (grant_locked) runs under mutex_ and only collects decisions into an Outcomes, which
 * deliver posts to each waiter after the lock is released. Bytes come back through give_back
 * (shrink_to calls it), which runs another pass; the sweep drops abandoned waiters and expires
 * late ones until the line is empty.
 */
#include "admission/work_ledger.hpp"

#include "admission/byte_count.hpp"

#include <algorithm>
#include <string>
#include <vector>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace plotforge::server {

using Clock = std::chrono::steady_clock;

// A charge waiting in line. Its outcome (a lease or a refusal) is posted to
// the waiting task's own executor, whatever thread decides it.
struct WorkLedger::Waiter {
  // Virtual, so the line's unique_ptr<Waiter> destroys the whole WaiterFor, handler included.
  virtual ~Waiter() = default;
  // Never throws: an outcome that cannot be delivered is destroyed, which
  // gives a granted lease's bytes back.
  virtual void resume(ChargeResult outcome) noexcept = 0;

  // Bytes the charge asks for, taken into in_use_ and the connection's tally when granted.
  std::uint64_t bytes = 0;
  // The ceiling for its kind of charge, share_ or reply_share_, as chosen in charge.
  std::uint64_t share = 0;  // of its connection
  bool small = false;       // in its connection's reserve for small replies
  // Carries the abandon flag checked by drop_locked, and the connection its bytes are charged to
  // (0 is never bounded by a share).
  RequestContext context;
  // Set to the enqueue time plus bounds_.wait; sweep_once expires the waiter once it has passed.
  Clock::time_point deadline;
};

namespace {

// Holds the completion handler from async_initiate; resume moves it into the posted lambda, so the
// handler runs at most once, on its associated executor.
template <class Handler>
struct WaiterFor final : WorkLedger::Waiter {
  explicit WaiterFor(Handler h) : handler(std::move(h)) {}
  void resume(ChargeResult outcome) noexcept override {
    try {
      auto home = asio::get_associated_executor(handler);
      asio::post(home, [h = std::move(handler), o = std::move(outcome)]() mutable {
        std::move(h)(std::move(o));
      });
    } catch (...) {
    }
  }
  Handler handler;
};

// The refusal for a waiter whose RequestContext reports that its client left.
ServerError abandoned_error() {
  return ServerError::work_busy("the request was abandoned while it waited");
}

}  // namespace

// What a pass over the line decided, delivered once the mutex is released.
struct WorkLedger::Outcomes {
  // Filled under the lock by drop_locked, grant_locked and sweep_once; emptied by deliver.
  std::vector<std::unique_ptr<Waiter>> granted, gone, expired;
};

// Refusals go out before grants. The expired message names the bytes, the wait bound in ms and the
// budget, e.g. "no room for 4096 bytes of work within 5000 ms, of a work budget of 1048576 bytes".
void WorkLedger::deliver(Outcomes& out) {
  for (auto& w : out.gone) w->resume(core::fail(abandoned_error()));
  for (auto& w : out.expired) {
    const std::uint64_t n = w->bytes;
    w->resume(core::fail(
        ServerError::work_busy("no room for " + std::to_string(n) + " bytes of work within " +
                               std::to_string(bounds_.wait.count()) + " ms, of a work budget of " +
                               std::to_string(budget_) + " bytes (PLOTFORGE_WORK_BYTES)")));
  }
  for (auto& w : out.granted) w->resume(lease_for(*w));
}

// head_ is compared by address, so it is cleared when its waiter leaves; otherwise a new waiter
// allocated at the same address would inherit the old head_since_ and its spent pass window.
void WorkLedger::drop_locked(Outcomes& out) {
  line_.remove_if([](const Waiter& w) { return w.context.left(); },
                  [&](std::unique_ptr<Waiter> w) {
                    if (w.get() == head_) head_ = nullptr;
                    out.gone.push_back(std::move(w));
                  });
}

// Zeroing the source's bytes_ leaves the moved-from lease holding nothing to give back.
WorkLease::WorkLease(WorkLease&& other) noexcept
    : ledger_(std::move(other.ledger_)),
      bytes_(std::exchange(other.bytes_, 0)),
      connection_(other.connection_),
      small_(other.small_) {}

// This lease's own bytes are released before it takes over the other's; a self-move changes
// nothing.
WorkLease& WorkLease::operator=(WorkLease&& other) noexcept {
  if (this != &other) {
    release();
    ledger_ = std::move(other.ledger_);
    bytes_ = std::exchange(other.bytes_, 0);
    connection_ = other.connection_;
    small_ = other.small_;
  }
  return *this;
}

// Only shrinks: for a lease of 100 bytes, shrink_to(60) gives 40 back to the connection's tally
// and may let waiters in, while shrink_to(120) is ignored. A lease with no ledger only lowers its
// count.
void WorkLease::shrink_to(std::uint64_t bytes) {
  if (bytes >= bytes_) return;
  const std::uint64_t freed = bytes_ - bytes;
  bytes_ = bytes;
  if (ledger_) ledger_->give_back(freed, connection_, small_);
}

// Type-erases the lease into a shared owner, so its bytes stay charged until the last copy is
// destroyed.
std::shared_ptr<const void> WorkLease::hold() && {
  return std::make_shared<const WorkLease>(std::move(*this));
}

// A zero bound means the default: with a budget of 1024 MiB, share_ is 512 MiB; a reply share of
// 256 MiB (never above share_) gives a small reserve of 32 MiB and a small-reply size of 4 MiB.
WorkLedger::WorkLedger(std::uint64_t budget_bytes, WorkLedgerBounds bounds)
    : budget_(budget_bytes),
      share_(bounds.connection_share ? bounds.connection_share : budget_bytes / 2),
      reply_share_(std::min(share_, bounds.reply_share ? bounds.reply_share : kDefaultReplyShare)),
      bounds_(bounds),
      small_reserve_(reply_share_ / 8),
      small_reply_(small_reserve_ / 8) {}

WorkLease WorkLedger::lease_for(const Waiter& w) {
  return WorkLease(shared_from_this(), w.bytes, w.context.connection, w.small);
}

std::shared_ptr<WorkLedger> WorkLedger::create(std::uint64_t budget_bytes,
                                               WorkLedgerBounds bounds) {
  return std::make_shared<WorkLedger>(budget_bytes, bounds);
}

std::uint64_t WorkLedger::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

// Sums the connection's ordinary and small tallies.
std::uint64_t WorkLedger::held_by(std::uint64_t connection) const {
  std::lock_guard lock(mutex_);
  auto it = held_.find(connection);
  auto small = small_held_.find(connection);
  return (it == held_.end() ? 0 : it->second) + (small == small_held_.end() ? 0 : small->second);
}

std::size_t WorkLedger::waiting() const {
  std::lock_guard lock(mutex_);
  return line_.size();
}

// in_use_ never exceeds budget_, so neither test can wrap.
bool WorkLedger::fits_locked(std::uint64_t bytes) const { return bytes <= budget_ - in_use_; }

// Each tally is checked against its ceiling before subtracting, so nothing wraps. With a share of
// 512 and 400 held, 200 more waits, since 200 > 112. A connection holding nothing may always
// start, even with more than its share.
bool WorkLedger::within_share_locked(std::uint64_t bytes, std::uint64_t connection,
                                     std::uint64_t share, bool small) const {
  if (connection == 0) return true;
  if (small) {
    auto it = small_held_.find(connection);
    if (it == small_held_.end()) return true;
    return it->second <= small_reserve_ && bytes <= small_reserve_ - it->second;
  }
  // Replies share the reply share with the reserve for small ones.
  if (share == reply_share_) share -= small_reserve_;
  auto it = held_.find(connection);
  if (it == held_.end()) return true;  // holding nothing, anybody may start
  return it->second <= share && bytes <= share - it->second;
}

bool WorkLedger::within_share_locked(const Waiter& w) const {
  return within_share_locked(w.bytes, w.context.connection, w.share, w.small);
}

// Zero-byte charges leave no map entry, so a connection with no bytes still counts as holding
// nothing.
void WorkLedger::take_locked(std::uint64_t bytes, std::uint64_t connection, bool small) {
  in_use_ += bytes;
  if (connection != 0 && bytes != 0) (small ? small_held_ : held_)[connection] += bytes;
}

// Grants as long as something can go. A pass may grant several waiters in turn, and each grant
// moves its connection to the back of the rotation.
void WorkLedger::grant_locked(Clock::time_point now, Outcomes& out) {
  // Nobody waits behind a client that left.
  drop_locked(out);
  for (;;) {
    const auto& queues = line_.queues();
    // The head: the first connection in turn whose next charge is within its
    // share (one over it waits for its own bytes, not for the line). Small
    // replies behind such a charge go in their own reserve meanwhile.
    auto head = queues.end();
    auto go = queues.end();
    std::size_t index = 0;
    // Finds the head; for each connection passed over because its first waiter is over its share,
    // looks further down its queue for a small reply that fits its reserve.
    for (auto q = queues.begin(); q != queues.end() && head == queues.end(); ++q) {
      if (within_share_locked(*q->waiters.front())) {
        head = q;
        break;
      }
      for (std::size_t i = 1; i < q->waiters.size(); ++i) {
        const Waiter& w = *q->waiters[i];
        if (w.small && fits_locked(w.bytes) && within_share_locked(w)) {
          go = q;
          index = i;
          break;
        }
      }
      if (go != queues.end()) break;
    }
    if (go == queues.end()) {
      if (head == queues.end()) {
        head_ = nullptr;
        return;
      }
      // The head goes first when the budget has room for it; otherwise later connections' first
      // waiters that fit may pass it, but only within kPassWindow of its becoming head.
      if (fits_locked(head->waiters.front()->bytes)) {
        go = head;
      } else {
        const Waiter* h = head->waiters.front().get();
        if (h != head_) {
          head_ = h;
          head_since_ = now;
        }
        // For a while charges that fit go past it; then it keeps its place
        // until the room it needs comes back.
        if (now - head_since_ >= kPassWindow) return;
        for (auto q = std::next(head); q != queues.end(); ++q) {
          const Waiter& w = *q->waiters.front();
          if (fits_locked(w.bytes) && within_share_locked(w)) {
            go = q;
            break;
          }
        }
        if (go == queues.end()) return;
      }
    }
    // index is nonzero only for a small reply taken from behind its connection's first waiter.
    std::unique_ptr<Waiter> w = line_.take_turn(go, index);
    if (w.get() == head_) head_ = nullptr;
    take_locked(w->bytes, w->context.connection, w->small);
    out.granted.push_back(std::move(w));
  }
}

// The std::min clamps keep in_use_ and the tallies from wrapping. Entries reaching zero are erased
// so that the connection counts as holding nothing.
void WorkLedger::give_back(std::uint64_t bytes, std::uint64_t connection, bool small) {
  Outcomes out;
  {
    std::lock_guard lock(mutex_);
    in_use_ -= std::min(bytes, in_use_);
    if (connection != 0) {
      auto& held = small ? small_held_ : held_;
      if (auto it = held.find(connection); it != held.end()) {
        it->second -= std::min(bytes, it->second);
        if (it->second == 0) held.erase(it);
      }
    }
    if (!line_.empty()) grant_locked(Clock::now(), out);
  }
  deliver(out);
}

// Expired waiters are removed one at a time, earliest deadline first, with a grant pass after
// each. sweeping_ is cleared under the same lock that sees the line empty, so the next
// wait_in_line starts a fresh sweep.
void WorkLedger::sweep_once(Clock::time_point now, bool& done) {
  Outcomes out;
  {
    std::lock_guard lock(mutex_);
    drop_locked(out);
    // Waits end in the order they began: one that ends may let the next in
    // before that one's own end.
    for (;;) {
      const Waiter* first = nullptr;
      for (const auto& q : line_.queues()) {
        for (const auto& w : q.waiters) {
          if (now >= w->deadline && (!first || w->deadline < first->deadline)) first = w.get();
        }
      }
      if (!first) break;
      line_.remove_if([first](const Waiter& w) { return &w == first; },
                      [&](std::unique_ptr<Waiter> w) {
                        if (w.get() == head_) head_ = nullptr;
                        out.expired.push_back(std::move(w));
                      });
      grant_locked(now, out);
    }
    if (!line_.empty()) grant_locked(now, out);
    done = line_.empty();
    if (done) sweeping_ = false;
  }
  deliver(out);
}

// `self` keeps the ledger alive for the sweep's whole life. A timer error is ignored and the sweep
// runs anyway.
asio::awaitable<void> WorkLedger::sweep(std::shared_ptr<WorkLedger> self) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (bool done = false; !done;) {
    timer.expires_after(self->bounds_.sweep);
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    self->sweep_once(Clock::now(), done);
  }
}

// The push and a grant pass happen under one lock, so room freed between charge's fast path and
// here is not missed. sweeping_ allows one sweep at a time; if co_spawn throws it is reset so that
// a later wait can start one.
asio::awaitable<ChargeResult> WorkLedger::wait_in_line(std::shared_ptr<WorkLedger> self,
                                                       std::uint64_t bytes, std::uint64_t share,
                                                       bool small, RequestContext context,
                                                       asio::any_io_executor loop) {
  return asio::async_initiate<const asio::use_awaitable_t<>, void(ChargeResult)>(
      [self, bytes, share, small, context, loop](auto handler) mutable {
        auto w = std::make_unique<WaiterFor<decltype(handler)>>(std::move(handler));
        w->bytes = bytes;
        w->share = share;
        w->small = small;
        w->context = std::move(context);
        w->deadline = Clock::now() + self->bounds_.wait;
        Outcomes out;
        bool start = false;
        {
          std::lock_guard lock(self->mutex_);
          const std::uint64_t connection = w->context.connection;
          self->line_.push(connection, std::move(w));
          // Room may have come back since the fast path.
          self->grant_locked(Clock::now(), out);
          if (!self->line_.empty() && !self->sweeping_) self->sweeping_ = start = true;
        }
        self->deliver(out);
        if (start) {
          try {
            asio::co_spawn(loop, sweep(self), asio::detached);
          } catch (...) {
            std::lock_guard lock(self->mutex_);
            self->sweeping_ = false;
          }
        }
      },
      asio::use_awaitable);
}

// Order of checks: a charge above the whole budget could never fit and is refused first, then an
// abandoned one. The fast path is taken only when nobody waits, so it never goes ahead of the
// line.
asio::awaitable<ChargeResult> WorkLedger::charge(std::uint64_t bytes, RequestContext context,
                                                 Charged as) {
  const std::uint64_t share = as == Charged::Reply ? reply_share_ : share_;
  const bool small = is_small(bytes, as);
  if (bytes > budget_) {
    co_return core::fail(ServerError::work_budget(
        bytes_text(bytes) + " of work in flight, more than the work budget of " +
        std::to_string(budget_) + " bytes (PLOTFORGE_WORK_BYTES)"));
  }
  if (context.left()) co_return core::fail(abandoned_error());
  auto self = shared_from_this();
  {
    std::lock_guard lock(mutex_);
    if (line_.empty() && fits_locked(bytes) &&
        within_share_locked(bytes, context.connection, share, small)) {
      take_locked(bytes, context.connection, small);
      co_return WorkLease(self, bytes, context.connection, small);
    }
  }
  auto loop = co_await asio::this_coro::executor;
  // Not a temporary of this coroutine's own co_await (g++ 12 destroys those
  // twice): the wait is made by a plain function.
  auto waited = co_await wait_in_line(self, bytes, share, small, std::move(context), loop);
  co_return waited;
}

asio::awaitable<ChargeResult> charge_work(const SharedWorkLedger& ledger, std::uint64_t bytes,
                                          RequestContext context, Charged as) {
  // No ledger: an empty lease, and nothing is counted.
  if (!ledger) co_return WorkLease();
  co_return co_await ledger->charge(bytes, std::move(context), as);
}

}  // namespace plotforge::server
