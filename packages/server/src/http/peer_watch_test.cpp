#include "http/peer_watch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <chrono>
#include <optional>

namespace plotforge::server::http {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// A connected pair of loopback sockets: the server's end and the peer's.
struct Pair {
  asio::io_context io;
  tcp::socket server{io}, peer{io};
  Pair() {
    tcp::acceptor acceptor(io, {asio::ip::make_address_v4("127.0.0.1"), 0});
    peer.connect(acceptor.local_endpoint());
    acceptor.accept(server);
  }
  void run_for(std::chrono::milliseconds time) {
    io.restart();
    io.run_for(time);
  }
};

TEST(PeerCloseWatch, RaisesTheFlagWhenThePeerLeaves) {
  enum class Peer { Closes, Resets, Waits, Pipelines };
  for (Peer what : {Peer::Closes, Peer::Resets, Peer::Waits, Peer::Pipelines}) {
    Pair pair;
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::optional<PeerCloseWatch> watch(std::in_place, pair.server, flag);
    if (what == Peer::Closes) pair.peer.close();
    if (what == Peer::Resets) {
      pair.peer.set_option(asio::socket_base::linger(true, 0));
      pair.peer.close();
    }
    if (what == Peer::Pipelines) asio::write(pair.peer, asio::buffer(std::string("GET / ")));
    pair.run_for(std::chrono::milliseconds(100));
    bool left = what == Peer::Closes || what == Peer::Resets;
    EXPECT_EQ(flag->load(), left) << static_cast<int>(what);
    watch.reset();
    pair.run_for(std::chrono::milliseconds(10));
    if (what == Peer::Pipelines) {
      // The watch took nothing: the next request's bytes are all still there.
      char head[6];
      asio::read(pair.server, asio::buffer(head));
      EXPECT_EQ(std::string(head, 6), "GET / ");
    }
  }
}

TEST(PeerCloseWatch, StopsWithoutRaisingTheFlag) {
  Pair pair;
  auto flag = std::make_shared<std::atomic<bool>>(false);
  { PeerCloseWatch watch(pair.server, flag); }
  // The peer leaving after the watch ended is no longer its business.
  pair.peer.close();
  pair.run_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(flag->load());
}

}  // namespace
}  // namespace plotforge::server::http
