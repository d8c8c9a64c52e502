/*
 * Turns raw query text into values: percent decoding, strict or lossy UTF-8 handling, and number
 * and boolean parsing with client-facing error messages. The graph reader refuses bad bytes
 * through utf8_error, while the form reader replaces them through utf8_lossy. Floats are checked
 * against a hand-written grammar before std::from_chars converts them, so only that grammar
 * decides which texts are accepted.
 */
#include "query/query_text.hpp"

#include <core/ascii.hpp>
#include <core/utf8.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include "json/number_text.hpp"

namespace plotforge::core::query {
namespace {

// Accepts an optional sign, digits with at most one `.`, at least one mantissa digit on either
// side of it, and an optional exponent with at least one digit. `1.` and `.5` pass; `1e`, `.` and
// `+` do not.
bool valid_float_syntax(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == t.size();
}

template <class F>
bool parse_float(std::string_view text, F& out, std::string& error) {
  // Infinity and NaN are matched before the syntax check, which would reject them. Matching
  // ignores case, and a sign on NaN is dropped.
  bool negative = false;
  std::string_view body = text;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    negative = body[0] == '-';
    body.remove_prefix(1);
  }
  if (ascii_iequals(body, "inf") || ascii_iequals(body, "infinity")) {
    out = negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity();
    return true;
  }
  if (ascii_iequals(body, "nan")) {
    out = std::numeric_limits<F>::quiet_NaN();
    return true;
  }
  // The check runs on the full text, sign included.
  if (!valid_float_syntax(text)) {
    error = "invalid float literal";
    return false;
  }
  // from_chars takes no "+" (it reads ".5" as it stands): give it the sign
  // as a "-" only.
  std::string digits;
  if (negative) digits += '-';
  digits.append(body);
  F value{};
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An out-of-range result becomes infinity when json::overflows says the text overflows, and zero
  // otherwise, with the sign kept. For example, `1e40` read as a float gives infinity.
  if (result.ec == std::errc::result_out_of_range) {
    const F magnitude = json::overflows(digits) ? std::numeric_limits<F>::infinity() : F{0};
    value = negative ? -magnitude : magnitude;
  } else if (result.ec != std::errc{} || result.ptr != digits.data() + digits.size()) {
    error = "invalid float literal";
    return false;
  }
  out = value;
  return true;
}

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    // `+` becomes a space before escapes are handled, so only `%2B` yields a literal `+`.
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
               hex_value(text[i + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[i + 1]) << 4 | hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

// The index is a byte offset into the decoded text, and only the first bad sequence is reported.
std::optional<std::string> utf8_error(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = utf8_step(text, i);
    if (step.length == 0) {
      if (step.incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      return "invalid utf-8 sequence of " + std::to_string(step.bad) + " bytes from index " +
             std::to_string(i);
    }
    i += step.length;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const Utf8Step step = utf8_step(text, i);
    if (step.length == 0) {
      out += "\xEF\xBF\xBD";
      i += step.bad;
    } else {
      out.append(text.substr(i, step.length));
      i += step.length;
    }
  }
  return out;
}

// Accepts an optional leading `+` but no `-` and no spaces. The value is checked after each digit,
// so `4294967296` is refused at its last digit without overflowing.
bool parse_unsigned(std::string_view text, std::uint32_t& out, std::string& error) {
  if (text.empty()) {
    error = "cannot parse integer from empty string";
    return false;
  }
  std::size_t i = 0;
  if (text[0] == '+') {
    i = 1;
    if (text.size() == 1) {
      error = "invalid digit found in string";
      return false;
    }
  }
  std::uint64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      error = "invalid digit found in string";
      return false;
    }
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) {
      error = "number too large to fit in target type";
      return false;
    }
  }
  out = static_cast<std::uint32_t>(value);
  return true;
}

bool parse_f32(std::string_view text, float& out, std::string& error) {
  return parse_float(text, out, error);
}

bool parse_f64(std::string_view text, double& out, std::string& error) {
  return parse_float(text, out, error);
}

// Only the exact lowercase texts are accepted; `TRUE` and `yes` are refused.
bool parse_bool(std::string_view text, bool& out, std::string& error) {
  if (text == "true") {
    out = true;
    return true;
  }
  if (text == "false") {
    out = false;
    return true;
  }
  error = "provided string was not `true` or `false`";
  return false;
}

}  // namespace plotforge::core::query
