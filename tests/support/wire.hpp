// Clients below libcurl, for the forms that no ordinary client sends: raw
// HTTP/1.1 bytes over plain TCP or TLS, and an HTTP/2 client whose header
// lists and timing the test chooses.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct nghttp2_session;

namespace plotforge::testing {

// A connected TCP socket to 127.0.0.1:`port`, or -1.
int connect_to(int port);

// How the client ends its sending after the request bytes.
enum class ClientEnd {
  KeepOpen,     // sends nothing more
  HalfClose,    // TCP FIN (over TLS without close_notify)
  CloseNotify,  // over TLS: close_notify, then nothing more
};

struct Exchange {
  std::string reply;                  // every byte the server sent
  bool closed = false;                // the server closed the connection
  bool close_notify = false;          // over TLS: the server ended its sending with close_notify
  std::chrono::milliseconds took{0};  // until the close, or until `wait` ran out
};

// Sends `bytes` (over TLS with ALPN http/1.1 when `tls`), ends as `end` says
// and reads until the server closes or `wait` passes.
Exchange exchange(int port, const std::string& bytes, bool tls, ClientEnd end,
                  std::chrono::milliseconds wait);

// An HTTP/2 client with prior knowledge over plain TCP.
class H2Client {
 public:
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Response {
    std::string status;
    Fields headers;  // the regular fields, as received
    std::string body;
    bool closed = false;
    std::uint32_t error_code = 0;  // of the stream's close (RST_STREAM)
  };

  explicit H2Client(int port);
  ~H2Client();
  H2Client(const H2Client&) = delete;
  H2Client& operator=(const H2Client&) = delete;

  // A bodiless request with `extra` fields after the pseudo-headers; the
  // stream id.
  std::int32_t request(const std::string& method, const std::string& path,
                       const Fields& extra = {});

  // Sends what is queued and reads until every stream has closed (unless
  // `to_the_end`), the server closed, or `limit` passed.
  void run(std::chrono::milliseconds limit, bool to_the_end = false);

  // The :authority of the requests made from now on; nothing: none sent.
  std::optional<std::string> authority = "127.0.0.1";

  // Writes `frames` as they are, past the client's own session (frames it
  // would not send itself); false when the write fails.
  bool send_raw(std::string_view frames);

  std::map<std::int32_t, Response> responses;
  std::optional<std::uint32_t> goaway;  // its error code
  bool closed = false;                  // the server closed the connection

 private:
  int fd_ = -1;
  nghttp2_session* session_ = nullptr;
};

}  // namespace plotforge::testing
