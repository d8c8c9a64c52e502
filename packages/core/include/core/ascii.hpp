// ASCII-only text helpers: the words that settings, log filters and HTTP
// header values compare without regard to case, and hexadecimal digits. Bytes
// outside A-Z are left as they stand, so UTF-8 text passes through unchanged
// and never matches an ASCII word by accident.
#pragma once

#include <string>
#include <string_view>

namespace plotforge::core {

// The text with A-Z turned to a-z.
[[nodiscard]] std::string ascii_lower(std::string_view text);

// The text without the spaces and tabs at either end.
[[nodiscard]] std::string_view trim_blanks(std::string_view text);

// Whether the two texts are equal once A-Z is turned to a-z in both.
[[nodiscard]] bool ascii_iequals(std::string_view a, std::string_view b);

// The value of the hexadecimal digit `c` (0-9, a-f, A-F), else -1.
[[nodiscard]] int hex_value(char c);

}  // namespace plotforge::core
