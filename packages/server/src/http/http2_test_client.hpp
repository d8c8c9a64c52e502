// A test-only HTTP/2 client shared by the session and connection tests.
#pragma once

#include <nghttp2/nghttp2.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plotforge::server::http {

// An nghttp2 client for the HTTP layer's tests, without I/O: what it would
// send is taken with `output`, what it receives is given to `input`.
struct TestClient {
  // One per stream id, filled in by the session callbacks. Entries appear on first use of
  // `responses[id]`, so a stream that never got a reply reads as an empty status, not closed, with
  // error code 0.
  struct Response {
    std::string status;
    std::string body;
    bool closed = false;
    // Zero (NGHTTP2_NO_ERROR) until the close callback runs; a stream the server resets gets its
    // code here, such as NGHTTP2_CANCEL.
    uint32_t error_code = 0;  // of the stream's close
  };
  using Fields = std::vector<std::pair<std::string, std::string>>;

  // Each callback finds this object through the user-data pointer `this`, which is why copying is
  // deleted. The SETTINGS frame is only queued here, even when `settings` is empty; it goes out
  // with the first `output()`.
  explicit TestClient(const std::vector<nghttp2_settings_entry>& settings = {}) {
    nghttp2_session_callbacks* cbs;
    nghttp2_session_callbacks_new(&cbs);
    nghttp2_session_callbacks_set_on_header_callback(
        cbs, [](nghttp2_session*, const nghttp2_frame* f, const uint8_t* n, size_t nl,
                const uint8_t* v, size_t vl, uint8_t, void* p) {
          // Only `:status` is kept; every other response header is ignored.
          if (std::string_view(reinterpret_cast<const char*>(n), nl) == ":status") {
            static_cast<TestClient*>(p)->responses[f->hd.stream_id].status.assign(
                reinterpret_cast<const char*>(v), vl);
          }
          return 0;
        });
    nghttp2_session_callbacks_set_on_data_chunk_recv_callback(
        cbs, [](nghttp2_session*, uint8_t, int32_t id, const uint8_t* d, size_t n, void* p) {
          // Chunks from successive DATA frames are appended in arrival order.
          static_cast<TestClient*>(p)->responses[id].body.append(reinterpret_cast<const char*>(d), n);
          return 0;
        });
    nghttp2_session_callbacks_set_on_stream_close_callback(
        cbs, [](nghttp2_session*, int32_t id, uint32_t error_code, void* p) {
          static_cast<TestClient*>(p)->responses[id].closed = true;
          static_cast<TestClient*>(p)->responses[id].error_code = error_code;
          return 0;
        });
    nghttp2_session_callbacks_set_on_frame_recv_callback(
        cbs, [](nghttp2_session*, const nghttp2_frame* f, void* p) {
          // Keeps the error code of the latest GOAWAY. Because it is optional, "none received"
          // differs from a GOAWAY carrying NO_ERROR (0).
          if (f->hd.type == NGHTTP2_GOAWAY) static_cast<TestClient*>(p)->goaway = f->goaway.error_code;
          return 0;
        });
    // Room to send the header lists that the server must refuse.
    nghttp2_option* options;
    nghttp2_option_new(&options);
    // 1 << 27 is 134217728 bytes, far above a 2000-copy bomb of about 2000 × 2906, or 5.8 MB, of
    // names and values.
    nghttp2_option_set_max_send_header_block_length(options, std::size_t{1} << 27);
    nghttp2_session_client_new2(&session, cbs, this, options);
    nghttp2_option_del(options);
    // The session holds its own copy of the callbacks, so the set can be freed once it exists.
    nghttp2_session_callbacks_del(cbs);
    nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, settings.data(), settings.size());
  }
  ~TestClient() { nghttp2_session_del(session); }
  TestClient(const TestClient&) = delete;
  TestClient& operator=(const TestClient&) = delete;

  // A request; `body` is sent as DATA without a content-length. An `open`
  // request sends its head only and never ends.
  int32_t request(const std::string& method, const std::string& path, const std::string* body,
                  const Fields& extra = {}, bool open = false) {
    // Wraps pointers into `n` and `v` without copying them. With NGHTTP2_NV_FLAG_NONE the submit
    // call copies the fields, so they need to live only through that call.
    auto nv = [](const char* n, const std::string& v) {
      return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(n)),
                        reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), std::strlen(n),
                        v.size(), NGHTTP2_NV_FLAG_NONE};
    };
    // Static, so the pointers taken from them stay valid.
    static const std::string scheme = "http", authority = "x";
    std::vector<nghttp2_nv> hdrs = {nv(":method", method), nv(":scheme", scheme),
                                    nv(":authority", authority), nv(":path", path)};
    // Extra fields go after the four pseudo-headers, which HTTP/2 requires to come first.
    for (const auto& [n, v] : extra) hdrs.push_back(nv(n.c_str(), v));
    if (open) {
      // Stream id -1 opens a new stream. With no END_STREAM flag and no data, the stream stays
      // open; the new stream id is returned.
      return nghttp2_submit_headers(session, NGHTTP2_FLAG_NONE, -1, nullptr, hdrs.data(),
                                    hdrs.size(), nullptr);
    }
    nghttp2_data_provider provider{};
    provider.source.ptr = const_cast<std::string*>(body);
    provider.read_callback = [](nghttp2_session*, int32_t, uint8_t* buf, size_t len,
                                uint32_t* flags, nghttp2_data_source* src, void*) -> ssize_t {
      // Sent bytes are erased from `*body`, so the string must outlive the exchange and ends up
      // empty.
      auto* b = static_cast<std::string*>(src->ptr);
      size_t n = std::min(len, b->size());
      std::memcpy(buf, b->data(), n);
      b->erase(0, n);
      // An empty body gets EOF on the first call, so a zero-length DATA frame ends the stream.
      if (b->empty()) *flags |= NGHTTP2_DATA_FLAG_EOF;
      return static_cast<ssize_t>(n);
    };
    // A null `body` passes no provider, so the HEADERS frame itself ends the stream.
    return nghttp2_submit_request(session, nullptr, hdrs.data(), hdrs.size(),
                                  body ? &provider : nullptr, nullptr);
  }

  // Everything the client has to send now.
  std::string output() {
    std::string out;
    const uint8_t* data;
    ssize_t n;
    // Stops on 0 (nothing left to send) or on a negative error code.
    while ((n = nghttp2_session_mem_send(session, &data)) > 0) {
      out.append(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
    }
    return out;
  }
  void input(const void* data, std::size_t size) {
    nghttp2_session_mem_recv(session, static_cast<const uint8_t*>(data), size);
  }

  nghttp2_session* session;
  std::map<int32_t, Response> responses;
  std::optional<uint32_t> goaway;
};

}  // namespace plotforge::server::http
