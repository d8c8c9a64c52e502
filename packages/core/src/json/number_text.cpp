#include "json/number_text.hpp"

namespace plotforge::core::json {

// Whether a number token that std::from_chars found out of range is too large
// (true) or too small, which rounds to zero (false). The decimal order of the
// first significant digit plus the exponent decides.
bool overflows(std::string_view text) {
  auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  long long order = 0;
  bool found = false;
  std::size_t int_digits = 0;
  while (i < text.size() && is_digit(text[i])) {
    if (text[i] != '0' || int_digits > 0) ++int_digits;
    ++i;
  }
  if (int_digits > 0) {
    order = static_cast<long long>(int_digits) - 1;
    found = true;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    long long zeros = 0;
    while (i < text.size() && is_digit(text[i])) {
      if (!found) {
        if (text[i] == '0') {
          ++zeros;
        } else {
          order = -(zeros + 1);
          found = true;
        }
      }
      ++i;
    }
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    while (i < text.size()) {
      if (exponent < 1'000'000'000) exponent = exponent * 10 + (text[i] - '0');
      ++i;
    }
    if (negative) exponent = -exponent;
  }
  return order + exponent >= 0;
}

}  // namespace plotforge::core::json
