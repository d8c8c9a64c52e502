#include <core/error.hpp>

#include <cstdio>

namespace plotforge::core {

std::string to_string(const CoreError& error) { return "Histogram Error: " + error.message; }

std::string debug_string(const CoreError& error) {
  std::string out = "Histogram(\"";
  for (unsigned char ch : error.message) {
    switch (ch) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (ch < 0x20 || ch == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", ch);
          out += buf;
        } else {
          out += static_cast<char>(ch);
        }
    }
  }
  out += "\")";
  return out;
}

}  // namespace plotforge::core
