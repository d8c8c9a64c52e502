#include "routes/media_type.hpp"

namespace plotforge::server {
namespace {

bool is_tchar(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Reads the token at the front of `rest`; empty when there is none.
std::string_view take_token(std::string_view& rest) {
  std::size_t n = 0;
  while (n < rest.size() && is_tchar(rest[n])) ++n;
  auto token = rest.substr(0, n);
  rest.remove_prefix(n);
  return token;
}

void skip_blanks(std::string_view& rest) {
  while (!rest.empty() && is_blank(rest.front())) rest.remove_prefix(1);
}

// A quoted string at the front of `rest` (which starts with '"'): qdtext and
// quoted pairs up to the closing quote. False when it never closes or holds
// a control character.
bool take_quoted(std::string_view& rest) {
  rest.remove_prefix(1);
  while (!rest.empty()) {
    auto c = static_cast<unsigned char>(rest.front());
    rest.remove_prefix(1);
    if (c == '"') return true;
    if (c == '\\') {
      if (rest.empty()) return false;
      c = static_cast<unsigned char>(rest.front());
      rest.remove_prefix(1);
      if (c != '\t' && (c < 0x20 || c == 0x7f)) return false;
    } else if (c != '\t' && (c < 0x20 || c == 0x7f)) {
      return false;
    }
  }
  return false;
}

}  // namespace

std::optional<MediaType> parse_media_type(std::string_view text) {
  std::string_view rest = text;
  skip_blanks(rest);
  MediaType media;
  media.type = take_token(rest);
  if (media.type.empty() || rest.empty() || rest.front() != '/') return std::nullopt;
  rest.remove_prefix(1);
  media.subtype = take_token(rest);
  if (media.subtype.empty()) return std::nullopt;

  // parameters = *( OWS ";" OWS [ parameter ] ), parameter = name "=" value
  for (;;) {
    skip_blanks(rest);
    if (rest.empty()) return media;
    if (rest.front() != ';') return std::nullopt;
    rest.remove_prefix(1);
    skip_blanks(rest);
    if (rest.empty() || rest.front() == ';') continue;
    if (take_token(rest).empty() || rest.empty() || rest.front() != '=') return std::nullopt;
    rest.remove_prefix(1);
    if (!rest.empty() && rest.front() == '"') {
      if (!take_quoted(rest)) return std::nullopt;
    } else if (take_token(rest).empty()) {
      return std::nullopt;
    }
  }
}

}  // namespace plotforge::server
