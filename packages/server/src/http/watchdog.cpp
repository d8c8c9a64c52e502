#include "http/watchdog.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace plotforge::server::http {

namespace {
constexpr auto kBusyLoop = std::chrono::milliseconds(250);
// The most a deadline moves, in all, for time its loop spent elsewhere: so
// much that a completion waiting behind other work is seen, not so much
// that a loaded service lets its deadlines drift.
constexpr auto kMostExempted = std::chrono::seconds(1);
}  // namespace

boost::asio::awaitable<void> Watchdog::run(std::shared_ptr<Watchdog> self) {
  while (!self->stopped_) {
    self->armed_ = self->deadline_;
    self->timer_.expires_at(self->armed_);
    co_await self->timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (self->stopped_) co_return;
    // A wake-up long after the armed time means this loop was busy with
    // other work meanwhile (a write's completion may be waiting behind it):
    // that time is not the peer's, so the deadline moves on by as much.
    auto due = self->woken_ ? std::min(self->armed_, self->wake_due_) : self->armed_;
    self->woken_ = false;
    auto late = Clock::now() - due;
    if (due != Clock::time_point::max() && late > kBusyLoop &&
        self->deadline_ != Clock::time_point::max() && self->exempted_ < kMostExempted) {
      const auto grace = std::min<Clock::duration>(late, kMostExempted - self->exempted_);
      self->exempted_ += grace;
      self->deadline_ += grace;
      continue;
    }
    if (!self->expired_ && self->deadline_ != Clock::time_point::max() &&
        Clock::now() >= self->deadline_) {
      self->expired_ = true;
      self->deadline_ = Clock::time_point::max();
      if (self->on_expire_) self->on_expire_();
    }
  }
}

}  // namespace plotforge::server::http
