#include "http/http2_session.hpp"

#include "http/body_budget.hpp"

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <vector>

namespace plotforge::server::http {

struct Http2Session::Stream {
  Stream(std::shared_ptr<BodyBudget> budget, std::uint64_t max_body, Clock::time_point now)
      : lease(std::make_shared<BodyLease>(std::move(budget))), expected(max_body), progress(now) {}
  Request request;
  // The body's bytes; it goes with the request to its handler.
  std::shared_ptr<BodyLease> lease;
  std::uint64_t expected;          // the largest body, or the declared length when smaller
  bool reset_after_reply = false;  // the body is refused: end the stream once answered
  // The decoded size of the header list so far, counted as the protocol
  // counts it: name, value and 32 bytes per field.
  std::size_t header_list_bytes = 0;
  bool header_list_too_large = false;  // fields past the limit are not kept
  bool too_large = false;              // answered early (413, 431, 408); further data is dropped
  bool complete = false;               // the whole request is here
  bool dispatched = false;             // handed to its handler, or answered early
  bool running = false;                // its handler has not answered yet
  bool answered = false;               // a reply is submitted
  bool reset_sent = false;             // reset for a deadline
  bool head = false;                   // a HEAD request: the reply goes without its body
  // The reply being sent: kept alive, with what it holds, until the stream closes.
  Reply reply;
  std::size_t sent = 0;
  std::size_t to_send = 0;  // of the body, 0 for HEAD
  std::size_t taken = 0;    // of it since `progress` last moved
  // The last bytes received, or reply bytes taken.
  Clock::time_point progress;
  // Raised when the stream closes, for whatever reason, while its handler
  // may still run.
  AbandonFlag abandoned;
};

namespace {

// Windows far above the protocol's 64 KiB default, so that request bodies of
// tens of megabytes stream on loopback without waiting for window updates.
constexpr std::int32_t kStreamWindow = 64 * 1024 * 1024;
constexpr std::int32_t kConnectionWindow = 1 << 30;
constexpr std::uint32_t kMaxFrameSize = 1 << 20;
// Streams open plus handlers still running for streams already closed.
constexpr std::uint32_t kMaxConcurrentStreams = 256;
// Header lists refused (431 or a reset) before a connection that goes on
// sending them is ended with ENHANCE_YOUR_CALM.
constexpr unsigned kHeaderListRefusals = 2;
// How many times the limit a header list may decode to before its fields are
// no longer even looked at.
constexpr std::size_t kHeaderListGiveUp = 16;
constexpr std::size_t kFieldOverhead = 32;
// Streams that may end before their reply (reset by the peer, refused, or
// reset by us) in a burst, and per second after it, before the connection is
// sent away with ENHANCE_YOUR_CALM: each one may have cost a handler's work.
constexpr double kResetBurst = 100;
constexpr double kResetsPerSecond = 10;
// Reply bytes made for one connection and not yet taken by its peer, past
// which its next requests wait for their turn instead of making more.
constexpr std::uint64_t kReplyBytesBound = std::uint64_t{64} << 20;
// Frames that move nothing forward (an empty DATA frame that does not end
// its stream, a WINDOW_UPDATE too small to carry a frame's worth of reply,
// a PRIORITY frame for a stream that is not open, a frame of a type this
// server does not know) cost a parse each and nothing else: a peer may send
// a burst of them, and this many per second after it, before it is sent away
// with ENHANCE_YOUR_CALM.
constexpr double kIdleFrameBurst = 1000;
constexpr double kIdleFramesPerSecond = 100;
constexpr std::uint32_t kSmallWindowUpdate = 1024;
// Reply bytes the peer must take for its stream's write deadline to move.
constexpr std::size_t kProgressBytes = 16 * 1024;
// The last frame type this server knows (CONTINUATION).
constexpr std::uint8_t kLastKnownFrameType = NGHTTP2_CONTINUATION;

}  // namespace

struct Http2Callbacks {
  static Http2Session* self(void* p) { return static_cast<Http2Session*>(p); }

  static Http2Session::Stream* stream(Http2Session* s, std::int32_t id) {
    auto it = s->streams_.find(id);
    return it == s->streams_.end() ? nullptr : it->second.get();
  }

  static int begin_headers(nghttp2_session* ng, const nghttp2_frame* frame, void* p) {
    if (frame->hd.type != NGHTTP2_HEADERS || frame->headers.cat != NGHTTP2_HCAT_REQUEST) return 0;
    auto* session = self(p);
    // Handlers of streams already reset still count: a peer cannot start
    // more work than the limit by resetting what it started.
    if (session->streams_.size() + session->orphans_ >= kMaxConcurrentStreams) {
      nghttp2_submit_rst_stream(ng, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_REFUSED_STREAM);
      session->count_reset();
      return 0;
    }
    session->streams_.emplace(
        frame->hd.stream_id,
        std::make_unique<Http2Session::Stream>(session->limits_.body_budget,
                                               session->limits_.max_body_bytes, session->now_));
    ++session->streams_begun_;
    session->leave_when_empty_ = false;
    return 0;
  }

  static int header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                    std::size_t namelen, const std::uint8_t* value, std::size_t valuelen,
                    std::uint8_t, void* p) {
    auto* session = self(p);
    auto* s = stream(session, frame->hd.stream_id);
    if (!s) return 0;
    // Compressed fields can name earlier ones: a few bytes on the wire may
    // decode to kilobytes. Count what they decode to and stop keeping them
    // once the advertised limit is passed; a list that then ends soon is
    // answered 431.
    s->header_list_bytes += namelen + valuelen + kFieldOverhead;
    if (s->header_list_bytes > session->limits_.max_header_bytes) {
      if (!s->header_list_too_large) {
        s->header_list_too_large = true;
        s->request = Request{};
      }
      // Far past it, stop looking: the decoder then only keeps its table in
      // step, without checking or handing on each field (which costs per
      // decoded byte), and the stream is reset.
      if (s->header_list_bytes > kHeaderListGiveUp * session->limits_.max_header_bytes) {
        ++session->header_list_refusals_;
        return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
      }
      return 0;
    }
    std::string_view n(reinterpret_cast<const char*>(name), namelen);
    std::string_view v(reinterpret_cast<const char*>(value), valuelen);
    auto& req = s->request;
    if (n == ":method") {
      req.method = v;
    } else if (n == ":path") {
      req.target = v;
    } else if (n == ":authority") {
      req.headers.emplace_back("host", std::string(v));
    } else if (!n.empty() && n[0] == ':') {
      // :scheme and :protocol carry nothing the routes read.
    } else {
      req.headers.emplace_back(std::string(n), std::string(v));
    }
    return 0;
  }

  static void answer_early(Http2Session* session, std::int32_t id, Http2Session::Stream* s,
                           Reply reply) {
    s->too_large = true;
    s->dispatched = true;
    s->request.body = std::string();
    s->lease->release();
    session->submit_reply(id, std::move(reply));
  }

  static void refuse_body(Http2Session* session, std::int32_t id, Http2Session::Stream* s,
                          BodyGrowth growth) {
    std::uint64_t limit = s->lease->ceiling();
    if (growth == BodyGrowth::LargerThanBudget) {
      answer_early(session, id, s, body_larger_than_budget(limit));
      return;
    }
    // Over the budget of all bodies: answer, end this stream once answered,
    // and let the connection end after the streams it has begun.
    answer_early(session, id, s, body_budget_exhausted(limit));
    s->reset_after_reply = true;
    nghttp2_submit_goaway(session->session_, NGHTTP2_FLAG_NONE,
                          nghttp2_session_get_last_proc_stream_id(session->session_),
                          NGHTTP2_NO_ERROR, nullptr, 0);
  }

  // Whether `frame` moves nothing forward (see kIdleFrameBurst).
  static bool makes_no_progress(const nghttp2_frame* frame, const Http2Session::Stream* s) {
    switch (frame->hd.type) {
      case NGHTTP2_DATA:
        return frame->hd.length == 0 && !(frame->hd.flags & NGHTTP2_FLAG_END_STREAM);
      case NGHTTP2_WINDOW_UPDATE:
        return static_cast<std::uint32_t>(frame->window_update.window_size_increment) <
               kSmallWindowUpdate;
      case NGHTTP2_PRIORITY:
        return s == nullptr;
      default:
        return false;
    }
  }

  static int begin_frame(nghttp2_session*, const nghttp2_frame_hd* hd, void* p) {
    // Frames of unknown types are skipped by the parser without a callback
    // of their own.
    if (hd->type > kLastKnownFrameType) self(p)->count_idle_frame();
    return 0;
  }

  // Unknown frame types are taken as extensions only to be counted (in
  // begin_frame); their payloads are skipped.
  static int extension_chunk(nghttp2_session*, const nghttp2_frame_hd*, const std::uint8_t*,
                             std::size_t, void*) {
    return NGHTTP2_ERR_CANCEL;
  }
  static int unpack_extension(nghttp2_session*, void**, const nghttp2_frame_hd*, void*) {
    return NGHTTP2_ERR_CANCEL;
  }

  static int frame_recv(nghttp2_session*, const nghttp2_frame* frame, void* p) {
    auto* session = self(p);
    std::int32_t id = frame->hd.stream_id;
    auto* s = stream(session, id);
    if (makes_no_progress(frame, s)) session->count_idle_frame();
    if (!s) return 0;
    // Only a request's own bytes move its deadline (a body's in data_chunk):
    // PRIORITY, WINDOW_UPDATE and the like keep a stalled stream stalled.
    if (frame->hd.type == NGHTTP2_HEADERS && !s->complete && !s->dispatched) {
      s->progress = session->now_;
    }
    if (frame->hd.type == NGHTTP2_HEADERS && s->header_list_too_large && !s->dispatched) {
      // A connection past its refusals goes away (see feed) without an answer.
      if (++session->header_list_refusals_ <= kHeaderListRefusals) {
        answer_early(session, id, s, header_list_too_large());
      }
      s->too_large = s->dispatched = true;
      return 0;
    }
    if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST) {
      if (auto length = s->request.header("content-length")) {
        std::uint64_t n = 0;
        auto [ptr, ec] = std::from_chars(length->data(), length->data() + length->size(), n);
        if (ec == std::errc() && ptr == length->data() + length->size()) {
          if (n > session->limits_.max_body_bytes) {
            answer_early(session, id, s, body_too_large(session->limits_.max_body_bytes));
            return 0;
          }
          if (n > s->lease->ceiling()) {
            answer_early(session, id, s, body_larger_than_budget(s->lease->ceiling()));
            return 0;
          }
          // A declared length is a promise, not bytes: it only caps how far
          // the body's memory grows ahead of them.
          s->expected = std::min(s->expected, n);
        }
      }
    }
    if ((frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA) &&
        (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) && !s->dispatched && !s->complete) {
      s->complete = true;
      session->ready_.push_back(id);
    }
    return 0;
  }

  static int data_chunk(nghttp2_session*, std::uint8_t, std::int32_t id, const std::uint8_t* data,
                        std::size_t len, void* p) {
    auto* session = self(p);
    auto* s = stream(session, id);
    if (!s || s->too_large) return 0;
    s->progress = session->now_;
    if (s->request.body.size() + len > session->limits_.max_body_bytes) {
      answer_early(session, id, s, body_too_large(session->limits_.max_body_bytes));
      return 0;
    }
    auto growth = append_leased(s->request.body, *s->lease,
                                {reinterpret_cast<const char*>(data), len}, s->expected);
    if (growth != BodyGrowth::Fits) refuse_body(session, id, s, growth);
    return 0;
  }

  static int frame_send(nghttp2_session* session, const nghttp2_frame* frame, void* p) {
    auto* s = stream(self(p), frame->hd.stream_id);
    if (s && s->reset_after_reply && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) &&
        (frame->hd.type == NGHTTP2_HEADERS || frame->hd.type == NGHTTP2_DATA)) {
      // The client may still be sending the refused body; stop it without error.
      nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, frame->hd.stream_id, NGHTTP2_NO_ERROR);
    }
    return 0;
  }

  static int stream_close(nghttp2_session*, std::int32_t id, std::uint32_t, void* p) {
    auto* session = self(p);
    auto* s = stream(session, id);
    if (!s) return 0;
    if (s->abandoned) s->abandoned->store(true);
    session->unsent_reply_bytes_ -= s->to_send - s->sent;
    if (!s->answered || s->sent < s->to_send) session->count_reset();
    if (s->running) ++session->orphans_;
    if (s->complete && !s->dispatched) {
      auto& ready = session->ready_;
      ready.erase(std::remove(ready.begin(), ready.end(), id), ready.end());
    }
    session->streams_.erase(id);
    return 0;
  }

  static ssize_t read_body(nghttp2_session*, std::int32_t id, std::uint8_t* buf, std::size_t length,
                           std::uint32_t* flags, nghttp2_data_source*, void* p) {
    auto* session = self(p);
    auto* s = stream(session, id);
    if (!s) return NGHTTP2_ERR_TEMPORAL_CALLBACK_FAILURE;
    std::size_t n = std::min(length, s->to_send - s->sent);
    std::memcpy(buf, s->reply.body.data() + s->sent, n);
    s->sent += n;
    session->unsent_reply_bytes_ -= n;
    // A peer that opens its window a byte at a time takes nothing worth a
    // deadline: only a frame's worth of bytes, or the reply's end, is progress.
    s->taken += n;
    if (s->taken >= kProgressBytes || s->sent == s->to_send) {
      s->taken = 0;
      s->progress = session->now_;
    }
    if (s->sent == s->to_send) *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(n);
  }
};

Http2Session::Http2Session(Limits limits, OnRequest on_request, std::uint64_t connection)
    : limits_(limits),
      on_request_(std::move(on_request)),
      connection_(connection),
      reset_tokens_(kResetBurst),
      idle_frame_tokens_(kIdleFrameBurst) {
  nghttp2_session_callbacks* cbs;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_begin_headers_callback(cbs, Http2Callbacks::begin_headers);
  nghttp2_session_callbacks_set_on_header_callback(cbs, Http2Callbacks::header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, Http2Callbacks::frame_recv);
  nghttp2_session_callbacks_set_on_data_chunk_recv_callback(cbs, Http2Callbacks::data_chunk);
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, Http2Callbacks::stream_close);
  nghttp2_session_callbacks_set_on_frame_send_callback(cbs, Http2Callbacks::frame_send);
  nghttp2_session_callbacks_set_on_begin_frame_callback(cbs, Http2Callbacks::begin_frame);
  nghttp2_session_callbacks_set_on_extension_chunk_recv_callback(cbs,
                                                                 Http2Callbacks::extension_chunk);
  nghttp2_session_callbacks_set_unpack_extension_callback(cbs, Http2Callbacks::unpack_extension);
  nghttp2_option* opt;
  nghttp2_option_new(&opt);
  nghttp2_option_set_max_send_header_block_length(opt, 1 << 20);
  for (unsigned type = kLastKnownFrameType + 1; type <= 0xff; ++type) {
    nghttp2_option_set_user_recv_extension_type(opt, static_cast<std::uint8_t>(type));
  }
  nghttp2_session_server_new2(&session_, cbs, this, opt);
  nghttp2_option_del(opt);
  nghttp2_session_callbacks_del(cbs);

  const nghttp2_settings_entry settings[] = {
      {NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, kMaxConcurrentStreams},
      {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, static_cast<std::uint32_t>(kStreamWindow)},
      {NGHTTP2_SETTINGS_MAX_FRAME_SIZE, kMaxFrameSize},
      {NGHTTP2_SETTINGS_MAX_HEADER_LIST_SIZE, limits_.max_header_bytes},
  };
  nghttp2_submit_settings(session_, NGHTTP2_FLAG_NONE, settings, std::size(settings));
  nghttp2_session_set_local_window_size(session_, NGHTTP2_FLAG_NONE, 0, kConnectionWindow);
}

Http2Session::~Http2Session() {
  abandon_streams();
  nghttp2_session_del(session_);
}

void Http2Session::abandon_streams() {
  // Nobody could take what a request waiting for its turn would make.
  peer_gone_ = true;
  ready_.clear();
  for (auto& [id, s] : streams_) {
    if (s->abandoned) s->abandoned->store(true);
  }
}

namespace {
// Takes one token from a bucket of `burst` that refills by `per_second`;
// false when it is empty.
bool take_token(double& tokens, Http2Session::Clock::time_point& refilled, double burst,
                double per_second) {
  auto now = Http2Session::Clock::now();
  tokens =
      std::min(burst, tokens + std::chrono::duration<double>(now - refilled).count() * per_second);
  refilled = now;
  if (tokens < 1) return false;
  tokens -= 1;
  return true;
}
}  // namespace

void Http2Session::count_reset() {
  if (!take_token(reset_tokens_, reset_refilled_, kResetBurst, kResetsPerSecond)) {
    calm_down_ = true;
  }
}

void Http2Session::count_idle_frame() {
  if (!take_token(idle_frame_tokens_, idle_frame_refilled_, kIdleFrameBurst,
                  kIdleFramesPerSecond)) {
    calm_down_ = true;
  }
}

void Http2Session::dispatch_ready() {
  // Requests wait while the replies already made for this connection are
  // not taken, rather than making more of them.
  while (!ready_.empty() && unsent_reply_bytes_ < kReplyBytesBound && !calming_down_ &&
         !peer_gone_) {
    std::int32_t id = ready_.front();
    ready_.pop_front();
    auto it = streams_.find(id);
    if (it == streams_.end() || it->second->dispatched) continue;
    Stream& s = *it->second;
    s.dispatched = s.running = true;
    running_.insert(id);
    s.head = s.request.method == "HEAD";
    s.abandoned = std::make_shared<std::atomic<bool>>(false);
    s.request.abandoned = s.abandoned;
    s.request.held_body = std::move(s.lease);
    s.lease = std::make_shared<BodyLease>(nullptr);
    s.request.connection = connection_;
    Request request = std::move(s.request);
    s.request = Request{};
    on_request_(id, std::move(request));
  }
}

// Work that must not run inside nghttp2's callbacks.
void Http2Session::settle() {
  if ((calm_down_ || header_list_refusals_ > kHeaderListRefusals) && !calming_down_) {
    calming_down_ = true;
    go_away(NGHTTP2_ENHANCE_YOUR_CALM);
  }
  dispatch_ready();
}

bool Http2Session::feed(const std::uint8_t* data, std::size_t size) {
  now_ = Clock::now();
  ssize_t rv = nghttp2_session_mem_recv(session_, data, size);
  settle();
  return rv >= 0;
}

void Http2Session::drain(std::string& out, std::size_t limit) {
  now_ = Clock::now();
  while (out.size() < limit) {
    const std::uint8_t* data;
    ssize_t n = nghttp2_session_mem_send(session_, &data);
    if (n <= 0) break;
    out.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(n));
  }
  if (leave_when_empty_ && streams_.empty() && orphans_ == 0) {
    leave_when_empty_ = false;
    go_away(NGHTTP2_NO_ERROR);
  }
  settle();
}

Http2Session::Clock::time_point Http2Session::check_deadlines(Clock::time_point now) {
  auto next = Clock::time_point::max();
  bool stalled = false, live = orphans_ > 0;
  for (auto& [id, sp] : streams_) {
    Stream& s = *sp;
    if (s.running) {
      live = true;
      continue;
    }
    if (s.reset_sent) continue;
    bool receiving = !s.complete && !s.dispatched;
    auto due = s.progress + (receiving ? limits_.body_deadline : limits_.write_deadline);
    if (now < due) {
      next = std::min(next, due);
      live = true;
      continue;
    }
    if (receiving) {
      // The peer may still read: it hears why, then the stream ends.
      Http2Callbacks::answer_early(this, id, &s, body_stalled(limits_.body_deadline));
      s.reset_after_reply = true;
      s.progress = now;
      next = std::min(next, now + limits_.write_deadline);
      live = true;
      continue;
    }
    if (s.answered && s.sent < s.to_send &&
        nghttp2_session_get_stream_remote_window_size(session_, id) > 0 &&
        nghttp2_session_get_remote_window_size(session_) > 0) {
      // The peer's windows are open: the reply waits on the socket, whose
      // write has its own deadline.
      s.progress = now;
      next = std::min(next, now + limits_.write_deadline);
      live = true;
      continue;
    }
    // Its reply (or its turn to be answered) is not being taken: free it.
    nghttp2_submit_rst_stream(session_, NGHTTP2_FLAG_NONE, id, NGHTTP2_CANCEL);
    s.reset_sent = true;
    stalled = true;
  }
  // Nothing but stalled streams: once their resets are out, the connection
  // goes (a GOAWAY now would keep the resets from being sent).
  if (stalled && !live) leave_when_empty_ = true;
  return next;
}

void Http2Session::submit_reply(std::int32_t stream_id, Reply reply) {
  bool was_running = running_.erase(stream_id) > 0;
  auto it = streams_.find(stream_id);
  if (it == streams_.end()) {
    if (was_running) --orphans_;
    return;
  }
  Stream& s = *it->second;
  if (s.answered) return;
  s.running = false;
  s.answered = true;
  s.reply = std::move(reply);
  s.sent = 0;
  s.progress = Clock::now();

  std::string status = std::to_string(s.reply.status);
  std::string length = std::to_string(s.reply.body.size());
  std::vector<nghttp2_nv> nva;
  auto add = [&](const std::string& n, const std::string& v) {
    nva.push_back({reinterpret_cast<std::uint8_t*>(const_cast<char*>(n.data())),
                   reinterpret_cast<std::uint8_t*>(const_cast<char*>(v.data())), n.size(), v.size(),
                   NGHTTP2_NV_FLAG_NONE});
  };
  static const std::string kStatus = ":status", kLength = "content-length";
  add(kStatus, status);
  for (auto& [n, v] : s.reply.headers) add(n, v);
  // 204 carries neither a body nor its length.
  if (s.reply.status != 204) add(kLength, length);

  nghttp2_data_provider provider{};
  provider.read_callback = Http2Callbacks::read_body;
  bool has_body = !s.reply.body.empty() && !s.head;
  s.to_send = has_body ? s.reply.body.size() : 0;
  unsent_reply_bytes_ += s.to_send;
  nghttp2_submit_response(session_, stream_id, nva.data(), nva.size(),
                          has_body ? &provider : nullptr);
}

void Http2Session::go_away(std::uint32_t error_code) {
  nghttp2_session_terminate_session(session_, error_code);
}

bool Http2Session::want_read() const { return nghttp2_session_want_read(session_) != 0; }
bool Http2Session::want_write() const { return nghttp2_session_want_write(session_) != 0; }

}  // namespace plotforge::server::http
