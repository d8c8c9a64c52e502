// The service's configuration: built once at start-up from the environment,
// then copied into every store route (for the href base address).
#pragma once

#include <core/expected.hpp>

#include <boost/asio/ip/tcp.hpp>

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plotforge::server {

// A quarter of the machine's physical memory: the default of the store's
// byte budget and of the work budget.
[[nodiscard]] std::uint64_t default_store_bytes();

// The soft descriptor limit of the process (RLIMIT_NOFILE); 1,024 when unknown.
[[nodiscard]] std::uint64_t descriptor_limit();

// The default bound on open connections for a descriptor limit of `nofile`:
// the limit less a reserve for the service's own descriptors (the files it
// reads, its loops, the GPU device), a tenth of the limit within 64 to 1,024.
[[nodiscard]] std::uint64_t default_max_connections(std::uint64_t nofile);

inline constexpr std::uint64_t kDefaultMaxWaitingConnections = 1024;
inline constexpr std::chrono::milliseconds kDefaultFirstBytesDeadline{5000};

struct Config {
  std::string protocol = "https";  // exactly "https" serves TLS; anything else plain HTTP
  // Origins allowed beside the local ones (PLOTFORGE_ALLOWED_ORIGINS): exact
  // origins, "null", or "*" for every origin.
  std::vector<std::string> allowed_origins;
  std::string backend = "primary";  // GPU backend-set name, parsed by the GPU layer
  boost::asio::ip::tcp::endpoint address{boost::asio::ip::make_address_v4("127.0.0.1"), 3001};
  bool no_gpu = false;
  // Charged bytes that the object store may hold, all eight caches together.
  std::uint64_t store_bytes = default_store_bytes();
  // Bytes that running requests may hold beyond their bodies, all together.
  std::uint64_t work_bytes = default_store_bytes();
  // Connections open at once; past it the oldest one that has not sent its
  // first bytes gives way, or the new one is closed.
  std::uint64_t max_connections = default_max_connections(descriptor_limit());
  // Connections still in their TLS handshake or not yet sent anything, at once.
  std::uint64_t max_waiting_connections = kDefaultMaxWaitingConnections;
  // How long a new connection may take to send its first bytes, or to finish
  // its TLS handshake.
  std::chrono::milliseconds first_bytes_deadline = kDefaultFirstBytesDeadline;

  [[nodiscard]] Config with_protocol(std::string protocol) const;
  [[nodiscard]] Config with_backend(std::string backend) const;
  // Reads a comma-separated list of origins (blanks around entries and empty
  // entries ignored). Success: the Config with those allowed origins. Error:
  // a message naming the first entry that is not "*", "null" or
  // scheme://host[:port].
  [[nodiscard]] core::Expected<Config, std::string> with_allowed_origins(
      std::string_view list) const;
  // Parses host + ":" + port as an IP socket address (IPv4 a.b.c.d, IPv6 in
  // brackets; names are not resolved). Success: the Config with the new
  // address. Error: a message naming the joined text as not a valid socket
  // address.
  [[nodiscard]] core::Expected<Config, std::string> with_address(std::string_view host,
                                                                 std::string_view port) const;

  // protocol + "://" + address ("https://127.0.0.1:3001", "http://[::1]:8080").
  [[nodiscard]] std::string base_url() const;
};

// Parses "a.b.c.d:port" or "[v6]:port"; nothing for any other text.
[[nodiscard]] std::optional<boost::asio::ip::tcp::endpoint> parse_socket_address(
    std::string_view text);

// The standard text form of an endpoint: a.b.c.d:port or [v6]:port.
[[nodiscard]] std::string to_string(const boost::asio::ip::tcp::endpoint& endpoint);

}  // namespace plotforge::server
