// Reading settings from the environment, and the switch syntax they share.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace plotforge::core {

// The value of environment variable `name`; nothing when it is unset or its
// value is not valid UTF-8 (such a value counts as unset).
[[nodiscard]] std::optional<std::string> env_var(const char* name);

// True exactly for "t", "1" and "true" after ASCII lower-casing; everything
// else (the empty text, "yes", " 1") is false.
[[nodiscard]] bool parse_bool(std::string_view text);

// Whether `text` is well-formed UTF-8 (no overlong forms, surrogates or code
// points above U+10FFFF).
[[nodiscard]] bool is_valid_utf8(std::string_view text);

}  // namespace plotforge::core
