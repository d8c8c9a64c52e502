/*
 * Decides whether a request's Host header names a host the service answers for. refuse_misdirected
 * passes each Host value to is_served_host. That function trims the value, lets an empty value or
 * a bare IPv6 address through, and otherwise splits it with authority_host before accepting only
 * IP literals and loopback names. The first value that fails yields a 421 reply and an error log
 * line. authority_host also parses Origin texts, so its grammar holds there too.
 */
#include "routes/host_check.hpp"

#include "error_response.hpp"

#include <core/ascii.hpp>
#include <core/debug_text.hpp>
#include <core/log.hpp>

#include <boost/asio/ip/address.hpp>

#include <algorithm>

namespace plotforge::server {
namespace {

bool all_digits(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_ipv4(std::string_view host) {
  boost::system::error_code ec;
  // Dotted decimal only: browsers write every other IPv4 form so before
  // they send it, and a bare number may well be a name.
  (void)boost::asio::ip::make_address_v4(std::string(host), ec);
  return !ec;
}

bool is_ipv6(std::string_view host) {
  boost::system::error_code ec;
  (void)boost::asio::ip::make_address_v6(std::string(host), ec);
  return !ec;
}

}  // namespace

std::optional<AuthorityHost> authority_host(std::string_view authority) {
  std::string_view host, port;
  bool bracketed = false;
  // For example, "[::1]:8080" gives close 4, host "::1", rest ":8080" and port "8080"; text after
  // "]" must be empty or start with ":".
  if (!authority.empty() && authority.front() == '[') {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    auto rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':') return std::nullopt;
      port = rest.substr(1);
    }
    bracketed = true;
  } else {
    // A bare IPv6 address such as "::1" splits at its first colon into an empty host and is
    // refused below, which is why is_served_host tests for bare IPv6 first.
    auto colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  // An empty port passes all_digits, so "localhost:" is accepted with host "localhost".
  if (host.empty() || !all_digits(port)) return std::nullopt;
  // User info, paths, queries and fragments have no place in an authority.
  if (host.find_first_of("@/?#\\[] ") != std::string_view::npos) return std::nullopt;
  return AuthorityHost{host, bracketed};
}

bool is_localhost_name(std::string_view host) {
  constexpr std::string_view kName = "localhost", kSuffix = ".localhost";
  if (core::ascii_iequals(host, kName)) return true;
  // The length check keeps ".localhost" itself out, while "a.LOCALHOST" matches.
  return host.size() > kSuffix.size() &&
         core::ascii_iequals(host.substr(host.size() - kSuffix.size()), kSuffix);
}

bool is_served_host(std::string_view host_value) {
  std::string_view value = core::trim_blanks(host_value);
  if (value.empty()) return true;
  // A bare IPv6 address is no valid Host, but names no host either.
  if (is_ipv6(value)) return true;
  auto parsed = authority_host(value);
  if (!parsed) return false;
  // A bracketed host must itself parse as IPv6, so "[evil.example]" is refused.
  if (parsed->bracketed) return is_ipv6(parsed->host);
  return is_ipv4(parsed->host) || is_localhost_name(parsed->host);
}

std::optional<Reply> refuse_misdirected(const Request& request) {
  for (const auto& [name, value] : request.headers) {
    // Every Host header is checked, not only the first, so a second one naming another host still
    // refuses the request.
    if (!core::ascii_iequals(name, "host") || is_served_host(value)) continue;
    std::string detail = "host " + core::debug_quote(value) +
                         " is not served: only IP addresses, localhost and names under "
                         ".localhost are";
    core::log::error("server", detail);
    return error_reply(421, "MISDIRECTED_REQUEST", detail);
  }
  return std::nullopt;
}

}  // namespace plotforge::server
