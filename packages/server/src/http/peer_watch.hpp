// Notices a peer that closes its connection while a request of it is being
// answered. HTTP/1.1 reads nothing from the socket while a handler runs, so
// this waits for the socket to turn readable and then looks without taking any
// bytes: an end of stream, a reset or a hang-up raise the request's abandon
// flag. Bytes that arrive first (a pipelined request, TLS records) end the
// watch undecided and stay for the next read.
#pragma once

#include <server/reply.hpp>

#include <boost/asio/ip/tcp.hpp>

#include <memory>

namespace plotforge::server::http {

class PeerCloseWatch {
 public:
  // Watches `socket` (no other operation may be pending on it) until destroyed.
  PeerCloseWatch(boost::asio::ip::tcp::socket& socket, AbandonFlag flag);
  ~PeerCloseWatch();
  PeerCloseWatch(const PeerCloseWatch&) = delete;
  PeerCloseWatch& operator=(const PeerCloseWatch&) = delete;

 private:
  struct Watch;
  boost::asio::ip::tcp::socket& socket_;
  std::shared_ptr<Watch> watch_;
};

}  // namespace plotforge::server::http
