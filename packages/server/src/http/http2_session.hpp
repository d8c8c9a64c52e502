// The HTTP/2 protocol state of one connection, without I/O: fed the bytes
// read from the peer, drained of the bytes to send. Complete requests are
// handed to `on_request`; their replies come back through `submit_reply`,
// in any order, each on the stream it belongs to. Every request handed on
// gets exactly one `submit_reply` call back, even when its stream is gone by
// then: until it comes, its handler counts against the streams the
// connection may have open.
//
// Deadlines: a stream whose request stops arriving is answered 408; one whose
// reply the peer stops taking, or whose request waits for its turn that long,
// is reset; a connection left with nothing but such streams is sent away.
// `check_deadlines` does this and says when to call it next.
#pragma once

#include "http/service.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

struct nghttp2_session;

namespace plotforge::server::http {

class Http2Session {
 public:
  using Clock = std::chrono::steady_clock;
  using OnRequest = std::function<void(std::int32_t stream_id, Request request)>;

  // `connection` names the connection in every request handed on.
  Http2Session(Limits limits, OnRequest on_request, std::uint64_t connection = 0);
  ~Http2Session();
  Http2Session(const Http2Session&) = delete;
  Http2Session& operator=(const Http2Session&) = delete;

  // Processes received bytes. False on a protocol error: the connection ends
  // once the pending output (a GOAWAY) is sent.
  [[nodiscard]] bool feed(const std::uint8_t* data, std::size_t size);

  // Moves up to about `limit` bytes of pending output into `out` (appended).
  void drain(std::string& out, std::size_t limit);

  // Queues the reply of a stream; dropped (with what it holds) when the
  // stream is gone.
  void submit_reply(std::int32_t stream_id, Reply reply);

  // Answers or resets the streams past their deadline at `now` (queued as
  // output); the next deadline, or Clock::time_point::max() for none.
  Clock::time_point check_deadlines(Clock::time_point now);

  // Ends the connection: a GOAWAY with `error_code` is queued, after which
  // the session reads nothing more.
  void go_away(std::uint32_t error_code);

  // Whether a stream is open, and how many have begun since the start: a
  // connection with none open and none begun for a while is idle.
  [[nodiscard]] bool has_open_streams() const { return !streams_.empty(); }
  [[nodiscard]] std::uint64_t streams_begun() const { return streams_begun_; }
  // Raises the abandon flag of every request still open: their replies can
  // no longer be sent (the peer is gone). Nothing is dispatched after it.
  void abandon_streams();

  // Reply bytes submitted on this connection and not yet taken by the peer.
  [[nodiscard]] std::uint64_t unsent_reply_bytes() const { return unsent_reply_bytes_; }

  // Whether the session still reads or writes; when both are false the
  // connection is done.
  [[nodiscard]] bool want_read() const;
  [[nodiscard]] bool want_write() const;

 private:
  struct Stream;
  friend struct Http2Callbacks;

  void dispatch_ready();
  void count_reset();
  void count_idle_frame();
  void settle();

  Limits limits_;
  OnRequest on_request_;
  std::uint64_t connection_;
  nghttp2_session* session_ = nullptr;
  std::unordered_map<std::int32_t, std::unique_ptr<Stream>> streams_;
  // Complete requests waiting for the connection's unsent replies to shrink.
  std::deque<std::int32_t> ready_;
  // Handlers running, by stream; `orphans_` of them have lost their stream.
  std::unordered_set<std::int32_t> running_;
  std::size_t orphans_ = 0;
  std::uint64_t unsent_reply_bytes_ = 0;
  std::uint64_t streams_begun_ = 0;
  Clock::time_point now_ = Clock::now();  // as of the last feed or drain
  // Streams that ended before their reply did, as a bucket that refills.
  double reset_tokens_;
  Clock::time_point reset_refilled_ = Clock::now();
  // Frames that move nothing forward, likewise.
  double idle_frame_tokens_;
  Clock::time_point idle_frame_refilled_ = Clock::now();
  unsigned header_list_refusals_ = 0;
  bool calm_down_ = false;         // past a limit: to be sent away
  bool calming_down_ = false;      // sent away with ENHANCE_YOUR_CALM
  bool leave_when_empty_ = false;  // had nothing but stalled streams
  bool peer_gone_ = false;         // abandon_streams() was called
};

}  // namespace plotforge::server::http
