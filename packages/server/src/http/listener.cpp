#include "http/listener.hpp"

#include <core/log.hpp>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace asio = boost::asio;

namespace plotforge::server::http {

core::Expected<asio::ip::tcp::acceptor, std::string> bind_listener(
    asio::any_io_executor executor, const asio::ip::tcp::endpoint& endpoint) {
  asio::ip::tcp::acceptor acceptor(executor);
  boost::system::error_code ec;
  acceptor.open(endpoint.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec && endpoint.address().is_v6()) acceptor.set_option(asio::ip::v6_only(true), ec);
  if (!ec) acceptor.bind(endpoint, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return core::fail(ec.message());
  return acceptor;
}

bool is_transient_accept_error(const boost::system::error_code& ec) {
  if (ec.category() != boost::system::system_category() &&
      ec.category() != boost::system::generic_category()) {
    return false;
  }
  switch (ec.value()) {
    case ECONNABORTED:
    case ECONNRESET:
    case EPROTO:
    case EPERM:
    case EINTR:
    case EAGAIN:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ETIMEDOUT:
    case EHOSTUNREACH:
    case ENETUNREACH:
    case ENETDOWN:
    case ENONET:
    case EOPNOTSUPP:
      return true;
    default:
      return false;
  }
}

namespace {

// A descriptor held back for the accept loop: when the process runs out of
// descriptors, it is given up for a moment to take the waiting connection
// off the backlog and close it, so that the loop neither spins on the same
// error nor leaves clients hanging in the backlog.
class SpareDescriptor {
 public:
  SpareDescriptor() { take(); }
  ~SpareDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  SpareDescriptor(const SpareDescriptor&) = delete;
  SpareDescriptor& operator=(const SpareDescriptor&) = delete;

  // Closes one pending connection with the spare; false when there was no
  // spare to give up (another thread took the descriptor meanwhile).
  bool shed_one(asio::ip::tcp::acceptor& acceptor) {
    if (fd_ < 0) {
      take();
      return false;
    }
    ::close(fd_);
    fd_ = -1;
    const int pending = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_CLOEXEC);
    if (pending >= 0) ::close(pending);
    take();
    return pending >= 0;
  }

 private:
  void take() { fd_ = ::open("/dev/null", O_RDONLY | O_CLOEXEC); }
  int fd_ = -1;
};

void close_now(asio::ip::tcp::socket& socket) {
  boost::system::error_code ignored;
  // No lingering: the descriptor is free at once.
  socket.set_option(asio::socket_base::linger(true, 0), ignored);
  socket.close(ignored);
}

// Connections taken off the backlog at once after each accept.
constexpr int kAcceptBatch = 64;

// Starts serving an accepted connection when the gate has a place for it;
// closes it at once otherwise.
void serve(asio::ip::tcp::socket socket, const ConnectionContext& context) {
  std::shared_ptr<ConnectionGate::Slot> slot;
  if (context.gate) {
    slot = context.gate->admit();
    if (!slot) {
      core::log::debug(kLogTarget, "connection refused: the bound on open connections is reached");
      close_now(socket);
      return;
    }
  }
  boost::system::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  auto loop = socket.get_executor();
  asio::co_spawn(loop, run_connection(std::move(socket), context, std::move(slot)),
                 [](std::exception_ptr e) {
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (const std::exception& ex) {
                     core::log::debug(kLogTarget, std::string("connection ended: ") + ex.what());
                   } catch (...) {
                     core::log::debug(kLogTarget, "connection ended by an unknown error");
                   }
                 });
}

// The loop for the next connection: any but the accept loop's own when there
// are others, so that a burst of connections does not slow the accepts that
// every new client waits behind.
asio::any_io_executor next_loop(const ConnectionContext& context,
                                const asio::any_io_executor& accepting) {
  auto loop = context.pool->next();
  if (loop == accepting && context.pool->size() > 1) loop = context.pool->next();
  return loop;
}

}  // namespace

asio::awaitable<std::string> accept_loop(asio::ip::tcp::acceptor& acceptor,
                                         const ConnectionContext& context) {
  auto executor = acceptor.get_executor();
  asio::steady_timer backoff(executor);
  SpareDescriptor spare;
  {
    boost::system::error_code ignored;
    acceptor.non_blocking(true, ignored);  // the spare's accept never waits
  }
  for (;;) {
    auto [ec, socket] = co_await acceptor.async_accept(next_loop(context, executor),
                                                       asio::as_tuple(asio::use_awaitable));
    if (ec) {
      if (!is_transient_accept_error(ec)) co_return ec.message();
      core::log::warn(kLogTarget, "accept failed: " + ec.message());
      int v = ec.value();
      if ((v == EMFILE || v == ENFILE) && spare.shed_one(acceptor)) continue;
      if (v == EMFILE || v == ENFILE || v == ENOBUFS || v == ENOMEM) {
        // Give finishing connections a moment to free descriptors.
        backoff.expires_after(std::chrono::milliseconds(50));
        co_await backoff.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      continue;
    }
    serve(std::move(socket), context);
    // Whatever else waits in the backlog is taken at once, without a trip
    // through the reactor each: under a flood of connections the backlog
    // must not fill, or a fresh client waits behind all of it. Errors are
    // left to the next accept above.
    for (int i = 0; i < kAcceptBatch; ++i) {
      boost::system::error_code more_ec;
      auto more = acceptor.accept(next_loop(context, executor), more_ec);
      if (more_ec) break;
      serve(std::move(more), context);
    }
  }
}

}  // namespace plotforge::server::http
