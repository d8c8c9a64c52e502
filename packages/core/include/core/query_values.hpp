// The number and boolean syntax of query values, shared by the two query
// readers and by the graph handler's comma lists. Each reads the whole text
// or fails with the message a reader reports.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plotforge::core::query {

// Decimal digits with an optional leading "+", at most 4294967295. Errors:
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
