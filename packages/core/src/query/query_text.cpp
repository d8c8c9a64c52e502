#include "query/query_text.hpp"

#include <core/ascii.hpp>

#include <charconv>
#include <cmath>
#include <limits>

#include "json/number_text.hpp"

namespace plotforge::core::query {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Length of the valid sequence at i, or 0; `bad` gets the length of the
// maximal ill-formed subpart (at least 1) when the sequence is invalid, and
// `incomplete` tells whether the text ended inside it.
std::size_t utf8_step(std::string_view s, std::size_t i, std::size_t& bad, bool& incomplete) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned c = byte(i);
  incomplete = false;
  if (c < 0x80) return 1;
  std::size_t need;
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      incomplete = true;
      return 0;
    }
    const unsigned b = byte(i + k);
    const unsigned low = k == 1 ? lo : 0x80;
    const unsigned high = k == 1 ? hi : 0xBF;
    if (b < low || b > high) {
      bad = k;
      return 0;
    }
  }
  return need + 1;
}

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
  if (!valid_float_syntax(text)) {
    error = "invalid float literal";
    return false;
  }
  // from_chars wants no "+" and at least one digit before a ".": give it
  // "0" + ".5" where needed.
  std::string digits;
  if (negative) digits += '-';
  if (!body.empty() && body[0] == '.') digits += '0';
  digits.append(body);
  F value{};
  const auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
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

std::optional<std::string> utf8_error(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t bad = 0;
    bool incomplete = false;
    const std::size_t n = utf8_step(text, i, bad, incomplete);
    if (n == 0) {
      if (incomplete) return "incomplete utf-8 byte sequence from index " + std::to_string(i);
      return "invalid utf-8 sequence of " + std::to_string(bad) + " bytes from index " +
             std::to_string(i);
    }
    i += n;
  }
  return std::nullopt;
}

std::string utf8_lossy(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    std::size_t bad = 0;
    bool incomplete = false;
    const std::size_t n = utf8_step(text, i, bad, incomplete);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += bad;
    } else {
      out.append(text.substr(i, n));
      i += n;
    }
  }
  return out;
}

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
