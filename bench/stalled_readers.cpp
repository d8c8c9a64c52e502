// HTTP/2 readers that do not take what they asked for, for the stalled-reader
// benchmark: `connections` connections with prior knowledge, each sending
// `streams` GETs of `target` at once, then either
//   closed: reading the socket (and answering pings and settings) but never
//           opening a flow-control window, or
//   unread: opening every window wide and never reading the socket again.
// Runs until the service has closed every connection or `seconds` pass, then
// prints, per connection, how long the service took to close it (closed
// mode; an unread socket cannot see it) and the streams it reset.
//
//   stalled_readers <port> <closed|unread> <connections> <streams> <target> <seconds>
#include "../tests/support/loopback.hpp"

#include <nghttp2/nghttp2.h>
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct Reader {
  int fd = -1;
  nghttp2_session* session = nullptr;
  int resets = 0;
  bool goaway = false;
  bool closed = false;
  double closed_after = -1;
};

int on_frame(nghttp2_session*, const nghttp2_frame* frame, void* p) {
  if (frame->hd.type == NGHTTP2_RST_STREAM) ++static_cast<Reader*>(p)->resets;
  if (frame->hd.type == NGHTTP2_GOAWAY) static_cast<Reader*>(p)->goaway = true;
  return 0;
}

void flush(Reader& r) {
  const uint8_t* data;
  ssize_t n;
  while ((n = nghttp2_session_mem_send(r.session, &data)) > 0) {
    if (send(r.fd, data, static_cast<std::size_t>(n), MSG_NOSIGNAL) < 0) return;
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: %s <port> <closed|unread> <connections> <streams> <target> <seconds>\n",
                 argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const bool unread = std::strcmp(argv[2], "unread") == 0;
  const int connections = std::atoi(argv[3]);
  const int streams = std::atoi(argv[4]);
  const std::string target = argv[5];
  const auto limit = std::chrono::seconds(std::atoi(argv[6]));

  nghttp2_session_callbacks* cbs;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_frame_recv_callback(cbs, on_frame);
  std::vector<Reader> readers(static_cast<std::size_t>(connections));
  const auto start = Clock::now();
  for (auto& r : readers) {
    r.fd = connect_loopback(port);
    if (r.fd < 0) {
      std::perror("connect");
      return 1;
    }
    nghttp2_session_client_new(&r.session, cbs, &r);
    // No automatic window updates: the window stays as set here.
    nghttp2_settings_entry settings[] = {
        {NGHTTP2_SETTINGS_INITIAL_WINDOW_SIZE, unread ? (1u << 31) - 1 : 0u}};
    nghttp2_submit_settings(r.session, NGHTTP2_FLAG_NONE, settings, 1);
    if (unread) nghttp2_submit_window_update(r.session, NGHTTP2_FLAG_NONE, 0, (1 << 30));
    static const std::string method = "GET", scheme = "http", authority = "127.0.0.1";
    auto nv = [](const char* n, const std::string& v) {
      return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(n)),
                        reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), std::strlen(n),
                        v.size(), NGHTTP2_NV_FLAG_NONE};
    };
    nghttp2_nv fields[] = {nv(":method", method), nv(":scheme", scheme),
                           nv(":authority", authority), nv(":path", target)};
    for (int i = 0; i < streams; ++i) {
      nghttp2_submit_request(r.session, nullptr, fields, 4, nullptr, nullptr);
    }
    flush(r);
  }
  nghttp2_session_callbacks_del(cbs);

  int open = connections;
  while (open > 0 && Clock::now() - start < limit) {
    if (unread) {
      // Never read: the service sees a socket that takes nothing.
      poll(nullptr, 0, 200);
      continue;
    }
    std::vector<pollfd> fds;
    for (auto& r : readers) fds.push_back({r.closed ? -1 : r.fd, POLLIN, 0});
    if (poll(fds.data(), fds.size(), 200) <= 0) continue;
    for (std::size_t i = 0; i < readers.size(); ++i) {
      Reader& r = readers[i];
      if (r.closed || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      uint8_t buf[65536];
      ssize_t n = recv(r.fd, buf, sizeof buf, 0);
      if (n <= 0) {
        r.closed = true;
        r.closed_after = std::chrono::duration<double>(Clock::now() - start).count();
        --open;
        continue;
      }
      if (nghttp2_session_mem_recv(r.session, buf, static_cast<std::size_t>(n)) < 0) {
        std::fprintf(stderr, "connection %zu: the service's bytes do not parse\n", i);
      }
      flush(r);
    }
  }
  for (std::size_t i = 0; i < readers.size(); ++i) {
    const Reader& r = readers[i];
    if (unread) {
      std::printf("connection %zu: never read\n", i);
    } else if (r.closed) {
      std::printf("connection %zu: closed by the service after %.1f s, %d streams reset%s\n", i,
                  r.closed_after, r.resets, r.goaway ? ", GOAWAY before" : "");
    } else {
      std::printf("connection %zu: still open after %lld s, %d streams reset\n", i,
                  static_cast<long long>(limit.count()), r.resets);
    }
    nghttp2_session_del(r.session);
    close(r.fd);
  }
  return 0;
}
