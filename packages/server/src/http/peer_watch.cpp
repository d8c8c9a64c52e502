#include "http/peer_watch.hpp"

#include <poll.h>

namespace plotforge::server::http {

struct PeerCloseWatch::Watch {
  AbandonFlag flag;
  bool stopped = false;  // touched on the connection's own loop only
};

PeerCloseWatch::PeerCloseWatch(boost::asio::ip::tcp::socket& socket, AbandonFlag flag)
    : socket_(socket), watch_(std::make_shared<Watch>(Watch{std::move(flag)})) {
  if (!watch_->flag || !socket_.is_open()) return;
  socket_.async_wait(
      boost::asio::ip::tcp::socket::wait_read,
      [watch = watch_, fd = socket_.native_handle()](boost::system::error_code ec) {
        // Once stopped, the socket may be gone: never look at `fd` then.
        if (ec || watch->stopped) return;
        pollfd peek{fd, POLLIN | POLLRDHUP, 0};
        if (::poll(&peek, 1, 0) == 1 && (peek.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) {
          watch->flag->store(true, std::memory_order_relaxed);
        }
      });
}

PeerCloseWatch::~PeerCloseWatch() {
  watch_->stopped = true;
  boost::system::error_code ignored;
  if (socket_.is_open()) socket_.cancel(ignored);
}

}  // namespace plotforge::server::http
