// The HTTP/2 session of a connection fed arbitrary bytes after the client
// preface: every complete request is answered at once, and the output is
// drained as the connection would.
#include "http/http2_session.hpp"

#include <cstdint>
#include <string>
#include <vector>

using namespace plotforge::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string preface = "PRI * HTTP/2.0\r\n\r\nSM\r\n\r\n";
  http::Limits limits;
  limits.max_body_bytes = 4096;
  // Low enough that short inputs reach the refusals of long header lists.
  limits.max_header_bytes = 512;
  std::vector<std::pair<std::int32_t, Request>> pending;
  http::Http2Session session(limits, [&](std::int32_t id, Request request) {
    pending.emplace_back(id, std::move(request));
  });
  std::string out;
  bool ok = session.feed(reinterpret_cast<const std::uint8_t*>(preface.data()), preface.size());
  // Feed in a few pieces, as reads would arrive.
  std::size_t pos = 0;
  while (ok && pos < size) {
    std::size_t n = std::min<std::size_t>(size - pos, 1 + data[pos] % 64);
    ok = session.feed(data + pos, n);
    pos += n;
    for (auto& [id, request] : pending) {
      session.submit_reply(id, Reply::with_body(200, "text/plain", request.target + request.body));
    }
    pending.clear();
    out.clear();
    session.drain(out, 1 << 16);
  }
  return 0;
}
