/*
 * Reads environment settings. env_var returns a variable only when it is set and is valid UTF-8.
 * parse_bool accepts t, 1 or true in any ASCII case. is_valid_utf8 walks the text one utf8_step at
 * a time.
 */
#include <core/env.hpp>

#include <core/ascii.hpp>
#include <core/utf8.hpp>

#include <cstdlib>

namespace plotforge::core {

std::optional<std::string> env_var(const char* name) {
  const char* value = std::getenv(name);
  // Invalid UTF-8 is treated the same as an unset variable.
  if (!value || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

bool parse_bool(std::string_view text) {
  const std::string t = ascii_lower(text);
  return t == "t" || t == "1" || t == "true";
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t n = utf8_step(text, i).length;
    // A length of 0 marks an ill-formed or truncated sequence; stepping by it would never advance,
    // so the text is refused.
    if (n == 0) return false;
    i += n;
  }
  return true;
}

}  // namespace plotforge::core
