// The HTTP/2 protocol state of one connection, without I/O: fed the bytes
// read from the peer, drained of the bytes to send. Complete requests are
// handed to `on_request`; their replies come back through `submit_reply`,
// in any order, each on the stream it belongs to.
#pragma once

#include "http/service.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

struct nghttp2_session;

namespace plotforge::server::http {

class Http2Session {
 public:
  using OnRequest = std::function<void(std::int32_t stream_id, Request request)>;

  Http2Session(Limits limits, OnRequest on_request);
  ~Http2Session();
  Http2Session(const Http2Session&) = delete;
  Http2Session& operator=(const Http2Session&) = delete;

  // Processes received bytes. False on a protocol error: the connection ends
  // once the pending output (a GOAWAY) is sent.
  [[nodiscard]] bool feed(const std::uint8_t* data, std::size_t size);

  // Moves up to about `limit` bytes of pending output into `out` (appended).
  void drain(std::string& out, std::size_t limit);

  // Queues the reply of a stream; ignored when the stream is gone.
  void submit_reply(std::int32_t stream_id, Reply reply);

  // Ends the connection: a GOAWAY with `error_code` is queued, after which
  // the session reads nothing more.
  void go_away(std::uint32_t error_code);

  // Whether a stream is open, and how many have begun since the start: a
  // connection with none open and none begun for a while is idle.
  [[nodiscard]] bool has_open_streams() const { return !streams_.empty(); }
  [[nodiscard]] std::uint64_t streams_begun() const { return streams_begun_; }
  // Raises the abandon flag of every request still open: their replies can
  // no longer be sent (the peer is gone).
  void abandon_streams();

  // Whether the session still reads or writes; when both are false the
  // connection is done.
  [[nodiscard]] bool want_read() const;
  [[nodiscard]] bool want_write() const;

 private:
  struct Stream;
  friend struct Http2Callbacks;

  Limits limits_;
  OnRequest on_request_;
  nghttp2_session* session_ = nullptr;
  std::unordered_map<std::int32_t, std::unique_ptr<Stream>> streams_;
  std::uint64_t streams_begun_ = 0;
  unsigned header_list_refusals_ = 0;
  bool calming_down_ = false;  // sent away for its header lists
};

}  // namespace plotforge::server::http
