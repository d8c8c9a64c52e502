// The Host rule against DNS rebinding: a web page can point a name of its own
// at 127.0.0.1 and reach the service as its own origin, where no
// cross-origin rule applies. Such a request still names the page's host in
// Host (HTTP/1.1) or :authority (HTTP/2, which the connection hands on as
// "host"), so only hosts that no outside name server can answer for are
// served: IP address literals, `localhost` and names under `.localhost`.
#pragma once

#include <server/reply.hpp>

#include <optional>
#include <string_view>

namespace plotforge::server {

// The host of an authority text host [":" port]: an IPv6 literal without its
// brackets (`bracketed` set), else the name or IPv4 address as written.
// Nothing when the text is no authority (an empty host, a port that is not
// digits, brackets that do not close, user info).
struct AuthorityHost {
  std::string_view host;
  bool bracketed = false;
};
[[nodiscard]] std::optional<AuthorityHost> authority_host(std::string_view authority);

// Whether `host` (compared without regard to ASCII case) is `localhost` or
// ends in `.localhost`.
[[nodiscard]] bool is_localhost_name(std::string_view host);

// Whether a Host value may be served: empty (no host named), an IP address
// literal (IPv4 dotted, IPv6 in brackets or bare) with or without a port, or
// a loopback name with or without a port.
[[nodiscard]] bool is_served_host(std::string_view host_value);

// 421 with an ErrorResponse naming the host, when any Host value of the
// request may not be served; nothing otherwise (also without a Host).
[[nodiscard]] std::optional<Reply> refuse_misdirected(const Request& request);

}  // namespace plotforge::server
