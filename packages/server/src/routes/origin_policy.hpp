// Which origins may make cross-origin requests. The service reads the user's
// files by any path it is given, so a web page the user happens to open must
// not reach it: by default only pages of the machine itself (loopback hosts)
// and of an application's own scheme are let in.
#pragma once

#include <core/expected.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace plotforge::server {

// Allowed without any setting: an origin whose scheme is neither http nor
// https (an application's own scheme, which no web page can send), and an
// http or https origin on any port whose host is `localhost`, a name ending
// in `.localhost`, an IPv4 address in 127.0.0.0/8 or `[::1]`. Hosts compare
// whole: `localhost.evil.example` is not loopback. Not allowed: every other
// origin, the opaque origin "null", and texts that are no origin.
[[nodiscard]] bool is_local_origin(std::string_view origin);

// Why `entry` cannot stand in the allowed-origins setting, or empty when it
// can: "*", "null", or scheme "://" host [":" port] with no path.
[[nodiscard]] std::string origin_entry_error(std::string_view entry);

class OriginPolicy {
 public:
  // The default alone.
  OriginPolicy() = default;
  // The default plus `extra`: exact origins ("null" among them by name), or
  // "*" for every origin. Entries compare without regard to ASCII case, as
  // schemes and hosts do.
  explicit OriginPolicy(std::vector<std::string> extra);

  [[nodiscard]] bool allows(std::string_view origin) const;

 private:
  std::vector<std::string> extra_;
  bool any_ = false;
};

}  // namespace plotforge::server
