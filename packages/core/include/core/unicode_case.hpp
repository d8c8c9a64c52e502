// Full Unicode lower-casing, for the names that are matched without regard
// to case: the backend set, the log switch, palette, plot type and gate type
// names. Axis types and protocol words take ascii_lower instead.
#pragma once

#include <string>
#include <string_view>

namespace plotforge::core {

// The lower-case mapping of UTF-8 text, language-independent and with the
// context rules (final sigma) applied, so the Kelvin sign becomes "k" and
// "İ" becomes "i" + U+0307. Text that is not valid UTF-8 is lower-cased in
// ASCII only, every other byte left as it stands.
[[nodiscard]] std::string unicode_lower(std::string_view text);

}  // namespace plotforge::core
