/*
 * Checks which accept errors let the loop go on, that the accept loop hands back a non-empty error
 * once its own acceptor is closed, and that binding an endpoint already in use fails with the
 * operating system's reason.
 */
#include "http/listener.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace asio = boost::asio;

namespace plotforge::server::http {
namespace {

TEST(Listener, TransientAcceptErrorsKeepTheLoopGoing) {
  for (int e : {ECONNABORTED, EMFILE, ENFILE, ENOBUFS, ENOMEM, EPROTO, EINTR}) {
    EXPECT_TRUE(is_transient_accept_error({e, boost::system::system_category()})) << e;
  }
  for (int e : {EBADF, EINVAL, ENOTSOCK}) {
    EXPECT_FALSE(is_transient_accept_error({e, boost::system::system_category()})) << e;
  }
  // A cancelled accept is none of the values the switch accepts, so closing the acceptor ends the
  // loop instead of retrying.
  EXPECT_FALSE(is_transient_accept_error(asio::error::operation_aborted));
}

// When the listener itself fails, the loop returns its error for the caller
// to report (and to end the process with a failure status).
TEST(Listener, LoopEndsWithTheErrorOfADeadListener) {
  ExecutorPool pool(1);
  // Port 0 lets the system choose a free port, so tests never collide on one.
  auto acceptor = bind_listener(pool.first(), {asio::ip::make_address_v4("127.0.0.1"), 0});
  ASSERT_TRUE(acceptor);
  ConnectionContext context;
  context.pool = &pool;
  auto ended = asio::co_spawn(pool.first(), accept_loop(*acceptor, context), asio::use_future);
  // The close is posted to the loop the accept runs on, so the pending accept completes with an
  // error.
  asio::post(pool.first(), [&] { acceptor->close(); });
  ASSERT_EQ(ended.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  EXPECT_FALSE(ended.get().empty());
}

TEST(Listener, BindErrorsNameTheReason) {
  ExecutorPool pool(1);
  auto first = bind_listener(pool.first(), {asio::ip::make_address_v4("127.0.0.1"), 0});
  ASSERT_TRUE(first);
  // The first acceptor still listens on this exact endpoint, so this bind fails.
  auto second = bind_listener(pool.first(), first->local_endpoint());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error(), "Address already in use");
}

}  // namespace
}  // namespace plotforge::server::http
