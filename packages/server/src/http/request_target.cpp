#include "http/request_target.hpp"

namespace plotforge::server::http {
namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The length of the scheme at the front of `target` when a ":" ends it, else 0.
std::size_t scheme_length(std::string_view target) {
  if (target.empty() || !is_alpha(target.front())) return 0;
  std::size_t n = 1;
  while (n < target.size() && (is_alpha(target[n]) || (target[n] >= '0' && target[n] <= '9') ||
                               target[n] == '+' || target[n] == '-' || target[n] == '.')) {
    ++n;
  }
  return n < target.size() && target[n] == ':' ? n : 0;
}

}  // namespace

std::string origin_form(std::string_view target) {
  std::size_t scheme = scheme_length(target);
  if (scheme == 0 || target.substr(scheme, 3) != "://") return std::string(target);
  std::string_view rest = target.substr(scheme + 3);
  // The authority runs to the path, the query or the fragment.
  std::string_view after = rest.substr(std::min(rest.find_first_of("/?#"), rest.size()));
  std::string origin;
  if (after.empty() || after.front() != '/') origin = "/";
  origin += after;
  return origin;
}

}  // namespace plotforge::server::http
