#include "http/watchdog.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace plotforge::server::http {

boost::asio::awaitable<void> Watchdog::run(std::shared_ptr<Watchdog> self) {
  while (!self->stopped_) {
    auto deadline = self->deadline_;
    // With no deadline, look again now and then: one may be set meanwhile.
    self->timer_.expires_at(deadline == Clock::time_point::max() ? Clock::now() + self->recheck_
                                                                 : deadline);
    co_await self->timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    if (self->stopped_) co_return;
    if (self->deadline_ != Clock::time_point::max() && Clock::now() >= self->deadline_) {
      if (self->on_expire_) self->on_expire_();
      co_return;
    }
  }
}

}  // namespace plotforge::server::http
