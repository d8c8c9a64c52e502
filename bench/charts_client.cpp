// A minimal HTTP/1.1 client for the chart benchmark: GETs one target many
// times over one keep-alive connection, one request at a time, and prints
// the median and the minimum milliseconds per request. It sends the target
// exactly as given ("/graph?" keeps its empty query), which general load
// tools do not.
//
//   charts_client <port> <target> <iterations>   (host 127.0.0.1)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void die(const char* what) {
  std::perror(what);
  std::exit(1);
}

// Reads one reply; returns its status. `buffer` keeps bytes read past it.
int read_reply(int fd, std::string& buffer) {
  char chunk[65536];
  std::size_t header_end;
  while ((header_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) die("read");
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  const int status = std::atoi(buffer.c_str() + 9);
  std::size_t length = 0;
  for (std::size_t at = 0; at < header_end;) {
    const std::size_t eol = buffer.find("\r\n", at);
    if (strncasecmp(buffer.c_str() + at, "content-length:", 15) == 0) {
      length = std::strtoull(buffer.c_str() + at + 15, nullptr, 10);
    }
    at = eol + 2;
  }
  const std::size_t total = header_end + 4 + length;
  while (buffer.size() < total) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n <= 0) die("read");
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  buffer.erase(0, total);
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s <port> <target> <iterations>\n", argv[0]);
    return 2;
  }
  const int port = std::atoi(argv[1]);
  const std::string request =
      std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const int iterations = std::atoi(argv[3]);

  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) die("socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) die("connect");
  const int one = 1;
  ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::string buffer;
  std::vector<double> ms;
  int status = 0;
  for (int i = -20; i < iterations; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    if (::write(fd, request.data(), request.size()) != static_cast<ssize_t>(request.size())) {
      die("write");
    }
    status = read_reply(fd, buffer);
    const auto t1 = std::chrono::steady_clock::now();
    if (i >= 0) ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  ::close(fd);
  std::sort(ms.begin(), ms.end());
  std::printf("%d %.6f %.6f\n", status, ms[ms.size() / 2], ms.front());
  return 0;
}
