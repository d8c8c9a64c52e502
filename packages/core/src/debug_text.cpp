#include <core/debug_text.hpp>

#include <cstdio>

namespace plotforge::core {

std::string debug_quote(std::string_view text, NulEscape nul) {
  std::string out;
  // Reserves room for the case with no escapes: the text plus its two quotes.
  out.reserve(text.size() + 2);
  out += '"';
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u == 0 && nul == NulEscape::Short) {
          out += "\\0";
        } else if (u < 0x20 || u == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(u));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

std::string debug_form(std::string_view name, std::string_view message, NulEscape nul) {
  std::string out(name);
  out += '(';
  out += debug_quote(message, nul);
  out += ')';
  return out;
}

}  // namespace plotforge::core
