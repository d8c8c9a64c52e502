#include "work/work_ledger.hpp"

#include <algorithm>
#include <string>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace plotforge::server {

// A charge waiting in line. Its task sleeps on its own timer, which only
// its own loop touches: a grant sets the outcome under the ledger's mutex and
// posts the timer's cancel to that loop, so the sleeper wakes at once; a
// sleeper that wakes at its deadline still Waiting has timed out.
struct WorkLedger::Waiter {
  enum class Outcome { Waiting, Granted, TimedOut, Abandoned };

  Waiter(std::uint64_t b, AbandonFlag flag, std::uint64_t c, asio::any_io_executor loop)
      : bytes(b), abandoned(std::move(flag)), connection(c), executor(std::move(loop)) {}

  const std::uint64_t bytes;
  const AbandonFlag abandoned;
  const std::uint64_t connection;
  const asio::any_io_executor executor;  // the sleeper's loop
  Outcome outcome = Outcome::Waiting;  // under the ledger's mutex
  asio::steady_timer* timer = nullptr;  // the sleeper's, on its loop; null once it woke
};

WorkLease::WorkLease(WorkLease&& other) noexcept
    : ledger_(std::move(other.ledger_)), bytes_(std::exchange(other.bytes_, 0)) {}

WorkLease& WorkLease::operator=(WorkLease&& other) noexcept {
  if (this != &other) {
    release();
    ledger_ = std::move(other.ledger_);
    bytes_ = std::exchange(other.bytes_, 0);
  }
  return *this;
}

void WorkLease::shrink_to(std::uint64_t bytes) {
  if (bytes >= bytes_) return;
  const std::uint64_t freed = bytes_ - bytes;
  bytes_ = bytes;
  if (ledger_) ledger_->give_back(freed);
}

std::shared_ptr<const void> WorkLease::hold() && {
  return std::make_shared<const WorkLease>(std::move(*this));
}

std::shared_ptr<WorkLedger> WorkLedger::create(std::uint64_t budget_bytes,
                                               std::chrono::milliseconds wait) {
  return std::make_shared<WorkLedger>(budget_bytes, wait);
}

std::uint64_t WorkLedger::in_use() const {
  std::lock_guard lock(mutex_);
  return in_use_;
}

std::size_t WorkLedger::waiting() const {
  std::lock_guard lock(mutex_);
  return line_.size();
}

std::deque<std::shared_ptr<WorkLedger::Waiter>>::iterator WorkLedger::next_turn_locked() {
  auto best = line_.end();
  std::uint64_t best_grant = 0;
  for (auto it = line_.begin(); it != line_.end(); ++it) {
    auto seen = last_grant_.find((*it)->connection);
    const std::uint64_t grant = seen == last_grant_.end() ? 0 : seen->second;
    if (best == line_.end() || grant < best_grant) {
      best = it;
      best_grant = grant;
      if (grant == 0) break;  // nobody comes before a connection never granted
    }
  }
  return best;
}

void WorkLedger::grant_locked(std::deque<std::shared_ptr<Waiter>>& resumed) {
  while (!line_.empty()) {
    auto turn = next_turn_locked();
    std::shared_ptr<Waiter>& head = *turn;
    if (is_abandoned(head->abandoned)) {
      // Nobody takes its reply: it leaves the line instead of holding it up.
      head->outcome = Waiter::Outcome::Abandoned;
    } else if (in_use_ + head->bytes <= budget_) {
      in_use_ += head->bytes;
      head->outcome = Waiter::Outcome::Granted;
      last_grant_[head->connection] = ++grants_;
    } else {
      return;  // nobody passes the charge whose turn it is
    }
    resumed.push_back(std::move(head));
    line_.erase(turn);
  }
  // Connections with nobody waiting start afresh when they come back.
  last_grant_.clear();
}

void WorkLedger::resume(std::deque<std::shared_ptr<Waiter>>& waiters) {
  for (std::shared_ptr<Waiter>& waiter : waiters) {
    // Runs on the sleeper's loop, after it went to sleep (the loop runs one
    // step at a time) and before its timer is gone (it nulls the pointer on
    // that loop when it wakes).
    asio::post(waiter->executor, [waiter] {
      if (waiter->timer) waiter->timer->cancel();
    });
  }
}

void WorkLedger::give_back(std::uint64_t bytes) {
  std::deque<std::shared_ptr<Waiter>> resumed;
  {
    std::lock_guard lock(mutex_);
    in_use_ -= std::min(bytes, in_use_);
    grant_locked(resumed);
  }
  resume(resumed);
}

core::Expected<void, ServerError> WorkLedger::could_fit(std::uint64_t bytes) const {
  if (bytes <= budget_) return {};
  return core::fail(ServerError::work_budget(
      std::to_string(bytes) + " bytes of work in flight, more than the work budget of " +
      std::to_string(budget_) + " bytes (PLOTFORGE_WORK_BYTES)"));
}

asio::awaitable<core::Expected<WorkLease, ServerError>> WorkLedger::charge(
    std::uint64_t bytes, AbandonFlag abandoned, std::uint64_t connection) {
  if (auto fits = could_fit(bytes); !fits) co_return core::fail(std::move(fits).error());
  bool granted = false;
  {
    std::lock_guard lock(mutex_);
    if (line_.empty() && in_use_ + bytes <= budget_) {
      in_use_ += bytes;
      last_grant_[connection] = ++grants_;
      granted = true;
    }
  }
  if (granted) co_return WorkLease(shared_from_this(), bytes);

  auto loop = co_await asio::this_coro::executor;
  auto waiter = std::make_shared<Waiter>(bytes, std::move(abandoned), connection, loop);
  asio::steady_timer timer(loop, wait_);
  waiter->timer = &timer;
  {
    std::deque<std::shared_ptr<Waiter>> resumed;
    {
      std::lock_guard lock(mutex_);
      line_.push_back(waiter);
      // Room may have come back since the fast path, or an abandoned head
      // may leave.
      grant_locked(resumed);
      granted = waiter->outcome != Waiter::Outcome::Waiting;
    }
    resume(resumed);
  }
  if (!granted) {
    boost::system::error_code ec;
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
  waiter->timer = nullptr;
  std::deque<std::shared_ptr<Waiter>> resumed;
  {
    std::lock_guard lock(mutex_);
    if (waiter->outcome == Waiter::Outcome::Waiting) {
      // The deadline came first.
      waiter->outcome = Waiter::Outcome::TimedOut;
      line_.erase(std::remove(line_.begin(), line_.end(), waiter), line_.end());
      // It may have been the head that kept the others waiting.
      grant_locked(resumed);
    }
  }
  resume(resumed);

  switch (waiter->outcome) {
    case Waiter::Outcome::Granted:
      co_return WorkLease(shared_from_this(), bytes);
    case Waiter::Outcome::Abandoned:
      co_return core::fail(ServerError::work_busy("the request was abandoned while it waited"));
    default:
      break;
  }
  co_return core::fail(ServerError::work_busy(
      "no room for " + std::to_string(bytes) + " bytes of work within " +
      std::to_string(wait_.count()) + " ms, of a work budget of " + std::to_string(budget_) +
      " bytes (PLOTFORGE_WORK_BYTES)"));
}

asio::awaitable<core::Expected<WorkLease, ServerError>> charge_work(const SharedWorkLedger& ledger,
                                                                    std::uint64_t bytes,
                                                                    AbandonFlag abandoned,
                                                                    std::uint64_t connection) {
  if (!ledger) co_return WorkLease();
  co_return co_await ledger->charge(bytes, std::move(abandoned), connection);
}

}  // namespace plotforge::server
