#include "http/watchdog.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace plotforge::server::http {

boost::asio::awaitable<void> Watchdog::run(std::shared_ptr<Watchdog> self) {
  while (!self->stopped_) {
    self->armed_ = self->deadline_;
    self->timer_.expires_at(self->armed_);
    co_await self->timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (self->stopped_) co_return;
    if (!self->expired_ && self->deadline_ != Clock::time_point::max() &&
        Clock::now() >= self->deadline_) {
      self->expired_ = true;
      self->deadline_ = Clock::time_point::max();
      if (self->on_expire_) self->on_expire_();
    }
  }
}

}  // namespace plotforge::server::http
