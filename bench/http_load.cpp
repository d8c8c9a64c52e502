// A small closed-loop load client for the liveness route, sending the request
// target exactly as given (h2load drops an empty query and would ask for
// "/graph" instead of "/graph?").
//
//   http_load h1 PORT TARGET CONNECTIONS SECONDS
//   http_load h2 PORT TARGET STREAMS SECONDS [CONNECTIONS]
//
// Prints "requests=N seconds=S rate=R non2xx=M". Plain TCP on 127.0.0.1 only.
#include "../tests/support/loopback.hpp"

#include <nghttp2/nghttp2.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
std::atomic<long> g_done{0}, g_bad{0};
std::atomic<bool> g_stop{false};

int connect_local(int port) {
  int fd = connect_loopback(port);
  if (fd < 0) {
    perror("connect");
    std::exit(1);
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// One keep-alive connection, one request at a time. Replies to the liveness
// route carry no body, so the end of the headers ends the reply.
void h1_worker(int port, std::string target) {
  int fd = connect_local(port);
  std::string req = "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  std::string buf;
  char chunk[4096];
  while (!g_stop.load(std::memory_order_relaxed)) {
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) break;
    for (;;) {
      auto end = buf.find("\r\n\r\n");
      if (end != std::string::npos) {
        if (buf.compare(9, 1, "2") != 0) g_bad++;
        buf.erase(0, end + 4);
        break;
      }
      ssize_t n = recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) {
        close(fd);
        return;
      }
      buf.append(chunk, static_cast<std::size_t>(n));
    }
    g_done.fetch_add(1, std::memory_order_relaxed);
  }
  close(fd);
}

struct H2 {
  nghttp2_session* session = nullptr;
  int fd = -1;
  std::string target;
  int in_flight = 0;
};

int on_close(nghttp2_session*, int32_t, uint32_t error, void* p) {
  auto* h = static_cast<H2*>(p);
  h->in_flight--;
  if (error) g_bad++;
  g_done.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int on_header(nghttp2_session*, const nghttp2_frame*, const uint8_t* name, size_t namelen,
              const uint8_t* value, size_t, uint8_t, void*) {
  if (namelen == 7 && std::memcmp(name, ":status", 7) == 0 && value[0] != '2') g_bad++;
  return 0;
}

void submit(H2& h) {
  auto nv = [](const char* n, const std::string& v) {
    return nghttp2_nv{reinterpret_cast<uint8_t*>(const_cast<char*>(n)),
                      reinterpret_cast<uint8_t*>(const_cast<char*>(v.data())), std::strlen(n),
                      v.size(), NGHTTP2_NV_FLAG_NONE};
  };
  static const std::string get = "GET", scheme = "http", authority = "127.0.0.1";
  nghttp2_nv hdrs[] = {nv(":method", get), nv(":scheme", scheme), nv(":authority", authority),
                       nv(":path", h.target)};
  nghttp2_submit_request(h.session, nullptr, hdrs, 4, nullptr, nullptr);
  h.in_flight++;
}

void h2_worker(int port, std::string target, int streams) {
  H2 h;
  h.fd = connect_local(port);
  h.target = std::move(target);
  nghttp2_session_callbacks* cbs;
  nghttp2_session_callbacks_new(&cbs);
  nghttp2_session_callbacks_set_on_stream_close_callback(cbs, on_close);
  nghttp2_session_callbacks_set_on_header_callback(cbs, on_header);
  nghttp2_session_client_new(&h.session, cbs, &h);
  nghttp2_session_callbacks_del(cbs);
  nghttp2_settings_entry s[] = {{NGHTTP2_SETTINGS_MAX_CONCURRENT_STREAMS, 1000}};
  nghttp2_submit_settings(h.session, NGHTTP2_FLAG_NONE, s, 1);
  std::vector<uint8_t> in(64 * 1024);
  while (true) {
    bool stopping = g_stop.load(std::memory_order_relaxed);
    while (!stopping && h.in_flight < streams) submit(h);
    if (stopping && h.in_flight == 0) break;
    const uint8_t* out;
    ssize_t n;
    while ((n = nghttp2_session_mem_send(h.session, &out)) > 0) {
      if (send(h.fd, out, static_cast<size_t>(n), MSG_NOSIGNAL) != n) goto done;
    }
    ssize_t r = recv(h.fd, in.data(), in.size(), 0);
    if (r <= 0) break;
    if (nghttp2_session_mem_recv(h.session, in.data(), static_cast<size_t>(r)) < 0) break;
  }
done:
  nghttp2_session_del(h.session);
  close(h.fd);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s h1|h2 PORT TARGET CONCURRENCY SECONDS [CONNECTIONS]\n",
                 argv[0]);
    return 2;
  }
  std::string mode = argv[1];
  int port = std::atoi(argv[2]);
  std::string target = argv[3];
  int concurrency = std::atoi(argv[4]);
  double seconds = std::atof(argv[5]);
  int connections = argc > 6 ? std::atoi(argv[6]) : 1;

  std::vector<std::thread> threads;
  auto start = Clock::now();
  if (mode == "h1") {
    for (int i = 0; i < concurrency; ++i) threads.emplace_back(h1_worker, port, target);
  } else {
    for (int i = 0; i < connections; ++i)
      threads.emplace_back(h2_worker, port, target, concurrency);
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  long counted = g_done.load();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  g_stop = true;
  for (auto& t : threads) t.join();
  std::printf("requests=%ld seconds=%.2f rate=%.0f non2xx=%ld\n", counted, elapsed,
              counted / elapsed, g_bad.load());
  return 0;
}
