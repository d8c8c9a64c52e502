// The deadline of a connection's current step (TLS handshake, request
// headers, body, reply write). Moving the deadline is a plain store; one
// timer per connection wakes at the deadline it last saw and re-arms when
// the deadline moved on, so a busy connection costs no timer operations per
// request.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace plotforge::server::http {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  // Without a deadline the timer looks again every `recheck`, so a deadline
  // set meanwhile is overrun by at most that much.
  Watchdog(boost::asio::any_io_executor executor, Clock::duration recheck)
      : timer_(std::move(executor)), recheck_(recheck) {}

  void expires_after(Clock::duration d) { deadline_ = Clock::now() + d; }
  void expires_never() { deadline_ = Clock::time_point::max(); }

  // Ends the watch; `on_expire` is not called after this.
  void stop() {
    stopped_ = true;
    timer_.cancel();
  }

  // What expiry does (closing the socket); replaceable when the socket moves
  // into another stream.
  void on_expire(std::function<void()> f) { on_expire_ = std::move(f); }

  // Runs until stopped or expired; call on the connection's executor.
  static boost::asio::awaitable<void> run(std::shared_ptr<Watchdog> self);

 private:
  boost::asio::steady_timer timer_;
  Clock::duration recheck_;
  Clock::time_point deadline_ = Clock::time_point::max();
  bool stopped_ = false;
  std::function<void()> on_expire_;
};

}  // namespace plotforge::server::http
