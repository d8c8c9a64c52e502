/*
 * Decides which Origin values may make cross-origin requests. parse_origin splits an origin at its
 * first "://" into a lower-cased scheme and an AuthorityHost. is_local_origin lets in every scheme
 * other than http and https, and otherwise asks is_loopback_host. OriginPolicy adds configured
 * entries on top, and origin_entry_error vets those entries.
 */
#include "routes/origin_policy.hpp"

#include "routes/host_check.hpp"

#include <core/ascii.hpp>

#include <boost/asio/ip/address.hpp>

#include <algorithm>
#include <optional>

namespace plotforge::server {
namespace {

struct Origin {
  std::string scheme;  // lower case
  AuthorityHost host;
};

bool is_scheme(std::string_view text) {
  if (text.empty() || !((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z')))
    return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
}

// scheme "://" host [":" port], nothing before or after; nothing for "null"
// and every text that is no origin.
std::optional<Origin> parse_origin(std::string_view text) {
  auto sep = text.find("://");
  if (sep == std::string_view::npos || !is_scheme(text.substr(0, sep))) return std::nullopt;
  auto host = authority_host(text.substr(sep + 3));
  if (!host) return std::nullopt;
  return Origin{core::ascii_lower(text.substr(0, sep)), *host};
}

bool is_loopback_host(const AuthorityHost& h) {
  boost::system::error_code ec;
  if (h.bracketed) {
    auto v6 = boost::asio::ip::make_address_v6(std::string(h.host), ec);
    return !ec && v6.is_loopback();
  }
  auto v4 = boost::asio::ip::make_address_v4(std::string(h.host), ec);
  if (!ec) return (v4.to_uint() >> 24) == 127;
  return is_localhost_name(h.host);
}

}  // namespace

bool is_local_origin(std::string_view origin) {
  auto parsed = parse_origin(origin);
  if (!parsed) return false;
  if (parsed->scheme != "http" && parsed->scheme != "https") return true;
  return is_loopback_host(parsed->host);
}

std::string origin_entry_error(std::string_view entry) {
  if (entry == "*" || entry == "null") return {};
  auto sep = entry.find("://");
  if (sep == std::string_view::npos || !is_scheme(entry.substr(0, sep))) {
    return "it is not scheme://host[:port], \"null\" or \"*\"";
  }
  auto rest = entry.substr(sep + 3);
  // authority_host would refuse a path too; testing it first gives a path its own message.
  if (rest.find('/') != std::string_view::npos) {
    return "an origin has no path (not even a final \"/\")";
  }
  if (!authority_host(rest)) return "its host[:port] is not valid";
  return {};
}

OriginPolicy::OriginPolicy(std::vector<std::string> extra) : extra_(std::move(extra)) {
  // Computed once, so allows never scans for "*".
  any_ = std::find(extra_.begin(), extra_.end(), "*") != extra_.end();
}

bool OriginPolicy::allows(std::string_view origin) const {
  if (any_ || is_local_origin(origin)) return true;
  return std::any_of(extra_.begin(), extra_.end(),
                     [&](const std::string& e) { return core::ascii_iequals(e, origin); });
}

}  // namespace plotforge::server
