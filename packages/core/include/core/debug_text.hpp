// The debug form shared by the error types of every package: a kind name with
// the message, quoted and escaped as a string literal, in parentheses, as in
// Histogram("Invalid Histogram Length: 4"). Debug forms reach only logs and
// error details, so they must stay byte-stable but need not be parsed back.
#pragma once

#include <string>
#include <string_view>

namespace plotforge::core {

// How a NUL byte is written. The chart and spectral graph errors use the short
// escape \0; the other debug forms write it as \u{0}, like any other control
// character.
enum class NulEscape { Hex, Short };

// The text between double quotes. The double quote, the backslash, tab, line
// feed and carriage return get a backslash escape, other control characters
// and DEL \u{hex} (NUL as `nul` says); every other byte, UTF-8 included, is
// copied as it stands: "a\"b\n" for a, a double quote, b and a line feed.
[[nodiscard]] std::string debug_quote(std::string_view text, NulEscape nul = NulEscape::Hex);

// The name, then the quoted message in parentheses: name("message").
[[nodiscard]] std::string debug_form(std::string_view name, std::string_view message,
                                     NulEscape nul = NulEscape::Hex);

}  // namespace plotforge::core
