#include "work/work_ledger.hpp"

#include <algorithm>
#include <string>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace asio = boost::asio;

namespace plotforge::server {

namespace {

// The suspended charge, resumed on its own executor.
struct Wake {
  virtual ~Wake() = default;
  virtual void resume() = 0;
};

template <class Handler>
struct WakeFor final : Wake {
  explicit WakeFor(Handler h) : handler(std::move(h)) {}
  void resume() override {
    auto home = asio::get_associated_executor(handler);
    asio::post(home, std::move(handler));
  }
  Handler handler;
};

}  // namespace

struct WorkLedger::Waiter {
  enum class Outcome { Waiting, Granted, TimedOut, Abandoned };

  Waiter(std::uint64_t b, AbandonFlag flag) : bytes(b), abandoned(std::move(flag)) {}

  const std::uint64_t bytes;
  const AbandonFlag abandoned;
  Outcome outcome = Outcome::Waiting;  // under the ledger's mutex until resumed
  std::unique_ptr<asio::steady_timer> timer;
  std::unique_ptr<Wake> wake;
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

void WorkLedger::grant_locked(std::deque<std::shared_ptr<Waiter>>& resumed) {
  while (!line_.empty()) {
    std::shared_ptr<Waiter>& head = line_.front();
    if (is_abandoned(head->abandoned)) {
      // Nobody takes its reply: it leaves the line instead of holding it up.
      head->outcome = Waiter::Outcome::Abandoned;
    } else if (in_use_ + head->bytes <= budget_) {
      in_use_ += head->bytes;
      head->outcome = Waiter::Outcome::Granted;
    } else {
      return;  // in order: nobody passes the head
    }
    resumed.push_back(std::move(head));
    line_.pop_front();
  }
}

void WorkLedger::resume(std::deque<std::shared_ptr<Waiter>>& waiters) {
  for (std::shared_ptr<Waiter>& waiter : waiters) {
    // The timer belongs to the waiter's executor; cancel it there.
    asio::post(waiter->timer->get_executor(), [waiter] { waiter->timer->cancel(); });
    std::unique_ptr<Wake> wake = std::move(waiter->wake);
    wake->resume();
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

void WorkLedger::expire(const std::shared_ptr<Waiter>& waiter) {
  std::deque<std::shared_ptr<Waiter>> resumed;
  {
    std::lock_guard lock(mutex_);
    if (waiter->outcome != Waiter::Outcome::Waiting) return;
    waiter->outcome = Waiter::Outcome::TimedOut;
    line_.erase(std::remove(line_.begin(), line_.end(), waiter), line_.end());
    resumed.push_back(waiter);
    // The head may have been the one that left.
    grant_locked(resumed);
  }
  resume(resumed);
}

asio::awaitable<core::Expected<WorkLease, ServerError>> WorkLedger::charge(std::uint64_t bytes,
                                                                           AbandonFlag abandoned) {
  if (bytes > budget_) {
    co_return core::fail(ServerError::work_budget(
        std::to_string(bytes) + " bytes of work in flight, more than the work budget of " +
        std::to_string(budget_) + " bytes (PLOTFORGE_WORK_BYTES)"));
  }
  bool granted = false;
  {
    std::lock_guard lock(mutex_);
    if (line_.empty() && in_use_ + bytes <= budget_) {
      in_use_ += bytes;
      granted = true;
    }
  }
  if (granted) co_return WorkLease(shared_from_this(), bytes);

  auto waiter = std::make_shared<Waiter>(bytes, std::move(abandoned));
  waiter->timer = std::make_unique<asio::steady_timer>(co_await asio::this_coro::executor, wait_);
  co_await asio::async_initiate<decltype(asio::use_awaitable), void()>(
      [this, waiter](auto handler) {
        waiter->wake = std::make_unique<WakeFor<decltype(handler)>>(std::move(handler));
        // The timer is waited on before the waiter can be granted, so that a
        // grant's cancel never comes first.
        waiter->timer->async_wait(
            [self = shared_from_this(), waiter](const boost::system::error_code& ec) {
              if (!ec) self->expire(waiter);
            });
        std::deque<std::shared_ptr<Waiter>> resumed;
        {
          std::lock_guard lock(mutex_);
          line_.push_back(waiter);
          // Room may have come back since the fast path.
          grant_locked(resumed);
        }
        resume(resumed);
      },
      asio::use_awaitable);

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
                                                                    AbandonFlag abandoned) {
  if (!ledger) co_return WorkLease();
  co_return co_await ledger->charge(bytes, std::move(abandoned));
}

}  // namespace plotforge::server
