// The deadline of a connection's current step (TLS handshake, request
// headers, body, reply write). Moving the deadline later is a plain store:
// the timer wakes at the deadline it last saw and re-arms when the deadline
// moved on. Moving it earlier than the armed time re-arms the timer at once,
// so the earliest deadline set is the one kept. Time that the connection's
// own loop spends busy elsewhere past a deadline does not count against it,
// up to a second per deadline set: past that the deadline holds.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>
#include <memory>

namespace plotforge::server::http {

class Watchdog {
 public:
  using Clock = std::chrono::steady_clock;

  explicit Watchdog(boost::asio::any_io_executor executor) : timer_(std::move(executor)) {}

  // Call on the connection's executor, like everything here.
  void expires_after(Clock::duration d) { expires_at(Clock::now() + d); }
  void expires_never() { expires_at(Clock::time_point::max()); }
  void expires_at(Clock::time_point deadline) {
    deadline_ = deadline;
    exempted_ = Clock::duration::zero();
    expired_ = false;
    if (deadline < armed_ && !woken_) {
      woken_ = true;
      wake_due_ = Clock::now();
      timer_.cancel();
    }
  }

  // Whether the deadline last set has passed (and `on_expire` ran for it).
  [[nodiscard]] bool expired() const { return expired_; }

  // Ends the watch; `on_expire` is not called after this.
  void stop() {
    stopped_ = true;
    timer_.cancel();
  }

  // What expiry does (closing the socket, or cancelling its operations so
  // that the step can still be answered); replaceable at any time.
  void on_expire(std::function<void()> f) { on_expire_ = std::move(f); }
  void close_on_expiry(boost::asio::ip::tcp::socket& socket) {
    on_expire([&socket] {
      boost::system::error_code ignored;
      socket.close(ignored);
    });
  }
  void cancel_on_expiry(boost::asio::ip::tcp::socket& socket) {
    on_expire([&socket] {
      boost::system::error_code ignored;
      socket.cancel(ignored);
    });
  }

  // Runs until stopped; call on the connection's executor. After an expiry
  // the watch goes on for the next deadline set.
  static boost::asio::awaitable<void> run(std::shared_ptr<Watchdog> self);

 private:
  boost::asio::steady_timer timer_;
  Clock::time_point deadline_ = Clock::time_point::max();
  Clock::time_point armed_ = Clock::time_point::max();
  bool woken_ = false;          // cancelled to re-arm earlier,
  Clock::time_point wake_due_;  // at this time
  Clock::duration exempted_{};  // moved for a busy loop since the deadline was set
  bool expired_ = false;
  bool stopped_ = false;
  std::function<void()> on_expire_;
};

}  // namespace plotforge::server::http
