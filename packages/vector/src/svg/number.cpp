#include "vector/number.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <system_error>

namespace plotforge::vector {

namespace {

template <class F>
bool append_shortest(std::string& out, F value) {
  if (!std::isfinite(value)) return false;
  if (std::signbit(value)) out += '-';
  F magnitude = std::fabs(value);
  if (magnitude == F(0)) {
    out += '0';
    return true;
  }
  // Whole numbers below 2^24 (2^53 for doubles) are exact and every integer
  // around them is too, so their shortest digits are the integer's own.
  constexpr F kExactIntegers = sizeof(F) == 4 ? F(16777216.0) : F(9007199254740992.0);
  // The conversion to an integer truncates in one instruction, where
  // std::trunc is a library call on the baseline instruction set.
  if (magnitude < kExactIntegers &&
      magnitude == static_cast<F>(static_cast<std::int64_t>(magnitude))) {
    char digits[24];
    auto [stop, error] =
        std::to_chars(digits, digits + sizeof digits, static_cast<std::uint64_t>(magnitude));
    if (error != std::errc()) return false;
    out.append(digits, stop);
    return true;
  }
  // Below 2^23 every value with a fraction keeps its integer digits whole, so
  // the fewest fraction digits that read back are the shortest digits: the
  // fixed form is written straight away.
  constexpr F kFractions = sizeof(F) == 4 ? F(8388608.0) : F(4503599627370496.0);
  if (magnitude < kFractions) {
    char fixed[64];
    auto [stop, error] =
        std::to_chars(fixed, fixed + sizeof fixed, magnitude, std::chars_format::fixed);
    if (error != std::errc()) return false;
    out.append(fixed, stop);
    return true;
  }
  // Shortest round-trip digits come from the scientific form ("d.ddde±x"); they
  // are then laid out positionally, padded with zeros, so that large values keep
  // their short digits instead of the exact binary expansion.
  char buffer[64];  // the longest double, "-d.dddddddddddddddde-308", fits
  auto [end, ec] =
      std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
  if (ec != std::errc()) return false;
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  std::size_t e = text.find('e');
  // Digits without the point, trailing zeros dropped; kept on the stack, as
  // every number of every SVG document passes through here.
  char digits[32];
  int count = 0;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits[count++] = c;
  }
  while (count > 1 && digits[count - 1] == '0') --count;
  // The exponent as to_chars writes it: a sign and at least two digits.
  int exponent = 0;
  std::size_t at = e + 1;
  const bool negative_exponent = at < text.size() && text[at] == '-';
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  for (; at < text.size(); ++at) exponent = exponent * 10 + (text[at] - '0');
  if (negative_exponent) exponent = -exponent;

  // The value is 0.d1d2d3... x 10^(exponent + 1), laid out in one buffer and
  // appended at once.
  int point = exponent + 1;
  char laid[400];  // the smallest double needs 323 zeros after the point
  char* w = laid;
  if (point <= 0) {
    *w++ = '0';
    *w++ = '.';
    for (int i = 0; i < -point; ++i) *w++ = '0';
    for (int i = 0; i < count; ++i) *w++ = digits[i];
  } else if (point >= count) {
    for (int i = 0; i < count; ++i) *w++ = digits[i];
    for (int i = 0; i < point - count; ++i) *w++ = '0';
  } else {
    for (int i = 0; i < point; ++i) *w++ = digits[i];
    *w++ = '.';
    for (int i = point; i < count; ++i) *w++ = digits[i];
  }
  out.append(laid, static_cast<std::size_t>(w - laid));
  return true;
}

}  // namespace

bool append_number(std::string& out, float value) { return append_shortest(out, value); }

std::string shortest_text(double value) {
  std::string out;
  if (append_shortest(out, value)) return out;
  if (std::isnan(value)) return "NaN";
  return value < 0 ? "-inf" : "inf";
}

std::optional<std::string> format_number(float value) {
  std::string out;
  if (!append_number(out, value)) return std::nullopt;
  return out;
}

}  // namespace plotforge::vector
