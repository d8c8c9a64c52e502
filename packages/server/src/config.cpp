/*
 * Derives the server's defaults from the machine and builds Config values by copy. Each with_*
 * method copies *this, changes one field and returns the copy, so a chain of calls never alters
 * the value it started from. Address text is checked by parse_socket_address, which accepts only
 * IPv4:port or [IPv6]:port with a decimal port. to_string writes an endpoint back in that same
 * form, so base_url shows what with_address took. Origin lists are split on commas and trimmed,
 * and each entry is checked by origin_entry_error before it is kept.
 */
#include <server/config.hpp>

#include "routes/origin_policy.hpp"

#include <core/ascii.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

namespace asio = boost::asio;

namespace plotforge::server {

// A quarter of physical memory: 4,194,304 pages of 4096 bytes (16 GiB) give 4,294,967,296 bytes.
// When sysconf gives no usable answer, the budget is 1 GiB.
std::uint64_t default_store_bytes() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long page_size = ::sysconf(_SC_PAGE_SIZE);
  // Without an answer, a budget that a small machine can still hold.
  if (pages <= 0 || page_size <= 0) return std::uint64_t{1} << 30;
  return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page_size) / 4;
}

// The soft open-file limit. When getrlimit fails or reports no limit, the result is 1024, so
// callers always get a finite count.
std::uint64_t descriptor_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1024;
  return static_cast<std::uint64_t>(limit.rlim_cur);
}

std::uint64_t default_max_connections(std::uint64_t nofile) {
  // A tenth of the descriptors, kept between 64 and 1024, is reserved for everything other than
  // connections. With nofile 1024 the reserve is 102 and 922 connections are allowed. With nofile
  // 100 the reserve is 64, and since 100 > 80 the result is 36. At 80 or fewer descriptors the
  // floor of 16 applies.
  const std::uint64_t reserve = std::clamp<std::uint64_t>(nofile / 10, 64, 1024);
  return nofile > reserve + 16 ? nofile - reserve : 16;
}

Config Config::with_protocol(std::string p) const {
  Config c = *this;
  c.protocol = std::move(p);
  return c;
}

Config Config::with_backend(std::string b) const {
  Config c = *this;
  c.backend = std::move(b);
  return c;
}

// The copy's list is cleared first, so the result replaces the old list rather than adding to it.
// The first bad entry fails the whole call, and the error quotes only that entry.
core::Expected<Config, std::string> Config::with_allowed_origins(std::string_view list) const {
  Config c = *this;
  c.allowed_origins.clear();
  // `more` records whether a comma was found. substr(0, npos) takes the rest of the text, so the
  // last piece (or the whole list when there is no comma) is handled in the same pass. Blank
  // pieces, as in "a,,b" or "", are skipped.
  for (bool more = true; more;) {
    auto comma = list.find(',');
    more = comma != std::string_view::npos;
    auto entry = core::trim_blanks(list.substr(0, comma));
    if (more) list.remove_prefix(comma + 1);
    if (entry.empty()) continue;
    if (auto why = origin_entry_error(entry); !why.empty()) {
      return core::fail("PLOTFORGE_ALLOWED_ORIGINS: \"" + std::string(entry) + "\": " + why);
    }
    c.allowed_origins.emplace_back(entry);
  }
  return c;
}

// Host and port are joined and parsed as one string, so an IPv6 host must carry its own brackets.
// "[::1]" with "3001" gives "[::1]:3001", while a bare "::1" is refused.
core::Expected<Config, std::string> Config::with_address(std::string_view host,
                                                         std::string_view port) const {
  std::string joined = std::string(host) + ":" + std::string(port);
  auto endpoint = parse_socket_address(joined);
  if (!endpoint) {
    return core::fail("\"" + joined +
                      "\" is not a valid socket address (expected IPv4:port or [IPv6]:port)");
  }
  Config c = *this;
  c.address = *endpoint;
  return c;
}

std::string Config::base_url() const { return protocol + "://" + to_string(address); }

std::optional<asio::ip::tcp::endpoint> parse_socket_address(std::string_view text) {
  std::string_view host, port;
  bool v6 = false;
  // A leading '[' selects IPv6: the host lies between the brackets, and the port must follow "]:"
  // directly.
  if (!text.empty() && text.front() == '[') {
    auto close = text.find(']');
    if (close == std::string_view::npos || close + 1 >= text.size() || text[close + 1] != ':') {
      return std::nullopt;
    }
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
    v6 = true;
  } else {
    // Without brackets the last colon splits host from port. Any further colon in the host then
    // fails, which refuses bare IPv6.
    auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
    if (host.find(':') != std::string_view::npos) return std::nullopt;
  }
  // The port must be 1 to 5 ASCII digits with no sign or blank. Five digits cannot overflow
  // `value`, and "65536" parses to 65536 and is refused at the bound check.
  if (port.empty() || port.size() > 5) return std::nullopt;
  unsigned value = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value > 65535) return std::nullopt;
  // Zone suffixes ("%eth0") are not part of the accepted forms.
  if (host.find('%') != std::string_view::npos || host.empty()) return std::nullopt;

  boost::system::error_code ec;
  asio::ip::address address;
  if (v6) {
    address = asio::ip::make_address_v6(std::string(host), ec);
  } else {
    address = asio::ip::make_address_v4(std::string(host), ec);
  }
  if (ec) return std::nullopt;
  return asio::ip::tcp::endpoint(address, static_cast<unsigned short>(value));
}

std::string to_string(const asio::ip::tcp::endpoint& endpoint) {
  auto address = endpoint.address();
  std::string host = address.to_string();
  // IPv6 addresses are bracketed so that the output parses again with parse_socket_address.
  if (address.is_v6()) host = "[" + host + "]";
  return host + ":" + std::to_string(endpoint.port());
}

}  // namespace plotforge::server
