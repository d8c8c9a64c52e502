/*
 * Turns tick values into axis label text. A major tick is written in one of three forms, chosen by
 * its fields. A power tick becomes a base with a superscript exponent. A magnitude from 0.0001 to
 * 1 becomes a fixed-precision decimal with its leading zero dropped. Every other value is
 * shortened with a thousands suffix, or written as a mantissa times a power of ten. Rounding goes
 * through exact decimals with half-to-even rounding, not through binary doubles.
 */
#include <cmath>

#include <core/decimal.hpp>
#include <core/numeric.hpp>

#include "vector/number.hpp"
#include "vector/tick.hpp"

namespace plotforge::vector {
namespace {

// `as` casts of the label arithmetic saturate, and NaN becomes 0.
std::int32_t saturating_i32(double x) {
  // NaN maps to 0 and values past either end clamp to the int32 limits, so huge or tiny logarithms
  // cannot overflow the cast.
  if (std::isnan(x)) return 0;
  if (x <= -2147483648.0) return INT32_MIN;
  if (x >= 2147483647.0) return INT32_MAX;
  return static_cast<std::int32_t>(x);
}

std::string decimal_text(double value, std::uint32_t places) {
  // A value that cannot be converted falls back to a default Decimal. Rounding keeps the zeros it
  // produces, as when 1.999 becomes "2.00", but pads nothing, so 1 stays "1".
  core::Decimal d = core::to_decimal(value).value_or(core::Decimal{});
  return core::to_plain_text(core::round_half_even(d, places));
}

// Indexed by k, the number of thousands: 1000 has k = 1 and gets "K".
constexpr const char* kSuffixes[] = {"", "K", "M", "B", "t", "q", "Q"};

}  // namespace

std::string to_superscript(std::string_view text) {
  std::string out;
  // Anything other than '-' and a digit turns into a space, so "1.5" keeps its length as
  // superscript one, space, superscript five.
  for (char c : text) {
    switch (c) {
      case '-':
        out += "\u207B";
        break;
      case '0':
        out += "\u2070";
        break;
      case '1':
        out += "\u00B9";
        break;
      case '2':
        out += "\u00B2";
        break;
      case '3':
        out += "\u00B3";
        break;
      case '4':
        out += "\u2074";
        break;
      case '5':
        out += "\u2075";
        break;
      case '6':
        out += "\u2076";
        break;
      case '7':
        out += "\u2077";
        break;
      case '8':
        out += "\u2078";
        break;
      case '9':
        out += "\u2079";
        break;
      default:
        out += ' ';
        break;
    }
  }
  return out;
}

std::string strip_leading_zero(std::string text) {
  std::size_t zero = (!text.empty() && text[0] == '-') ? 1 : 0;
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // Only a single "0" directly followed by '.' and a digit is removed, after an optional minus.
  // "00.5", "0." and "10.5" stay unchanged.
  if (text.size() >= zero + 3 && text[zero] == '0' && text[zero + 1] == '.' &&
      digit(text[zero + 2])) {
    text.erase(zero, 1);
  }
  return text;
}

std::string abbreviate_number(double value) {
  // Zero and non-finite values print as "0" before any logarithm is taken.
  if (value == 0.0 || !std::isfinite(value)) return "0";
  double magnitude = std::fabs(value);
  if (magnitude >= 1.0) {
    // For 262144, n is 5 and k is 1, so 262.144 rounds to "262.14K". For 999, k is 0 and the text
    // stays "999".
    std::int32_t n = saturating_i32(std::floor(std::log10(magnitude)));
    std::int32_t k = saturating_i32(std::floor(static_cast<double>(n) / 3.0));
    std::string text = value < 0 ? "-" : "";
    text += decimal_text(magnitude / core::power_of_ten(3 * k), 2);
    // From k = 7 on there is no suffix, so 6e21 prints as a bare "6".
    if (k >= 0 && k < 7) text += kSuffixes[k];
    return text;
  }
  std::int32_t n = saturating_i32(std::floor(std::log10(magnitude)));
  // Below 1 the signed value is divided, so the sign stays in the mantissa: -0.000025 has n = -5
  // and prints as "-2.5x10" with a superscript -5.
  std::string text = decimal_text(value / core::power_of_ten(n), 2);
  if (n != 0) {
    text += "x10";
    text += to_superscript(shortest_text(static_cast<double>(n)));
  }
  return text;
}

std::string tick_label(const Tick& tick) {
  if (tick.kind != TickKind::Major) return std::string();
  if (tick.power != 0) {
    // For power ticks, value holds the signed base, e.g. -10 with exponent 2 gives "-10²".
    return shortest_text(tick.value) + to_superscript(std::to_string(tick.exponent));
  }
  double magnitude = std::fabs(tick.value);
  if (magnitude >= 0.0001 && magnitude <= 1.0) {
    // A negative precision counts as 0 places.
    auto places = static_cast<std::uint32_t>(tick.precision < 0 ? 0 : tick.precision);
    return strip_leading_zero(decimal_text(tick.value, places));
  }
  return abbreviate_number(tick.value);
}

}  // namespace plotforge::vector
