// Text helpers shared by the two query readers: percent-decoding, UTF-8
// checks and the number and boolean syntax of query values.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plotforge::core::query {

// "+" becomes a space, then "%" with two hex digits becomes that byte; any
// other "%" stays as it is. The result may be invalid UTF-8.
std::string percent_decode(std::string_view text);

// nullopt when `text` is valid UTF-8, else the error text:
// "invalid utf-8 sequence of {n} bytes from index {i}" or
// "incomplete utf-8 byte sequence from index {i}".
std::optional<std::string> utf8_error(std::string_view text);

// `text` with every maximal ill-formed UTF-8 subpart replaced by U+FFFD.
std::string utf8_lossy(std::string_view text);

// Decimal digits with an optional leading "+", at most max. Errors:
// "invalid digit found in string", "number too large to fit in target type",
// "cannot parse integer from empty string".
bool parse_unsigned(std::string_view text, std::uint32_t& out, std::string& error);

// A decimal floating-point literal ([sign] digits [. digits] [exponent], at
// least one digit) or "inf", "infinity", "nan" in any case with an optional
// sign. Overflow gives an infinity, underflow a zero. Error: "invalid float literal".
bool parse_f32(std::string_view text, float& out, std::string& error);
bool parse_f64(std::string_view text, double& out, std::string& error);

// "true" or "false" only. Error: "provided string was not `true` or `false`".
bool parse_bool(std::string_view text, bool& out, std::string& error);

}  // namespace plotforge::core::query
