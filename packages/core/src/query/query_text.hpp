// Text helpers shared by the two query readers: percent-decoding and UTF-8
// checks. The number and boolean syntax of values is public (query_values).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <core/query_values.hpp>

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

}  // namespace plotforge::core::query
