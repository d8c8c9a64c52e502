// Ticks of an axis and the texts of their labels.
//
// A Major tick carries a label: a decimal such as ".25", an abbreviated
// number such as "1.5K", a small number in power form such as "5x10⁻⁵", or a
// power such as "10³". Half ticks (the five of a decade) and Minor ticks have
// no label.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace plotforge::vector {

enum class TickKind : std::uint8_t {
  Major = 0,
  Half = 1,
  Minor = 2,
};

struct Tick {
  TickKind kind = TickKind::Minor;
  float position = 0.0f;       // pixels along the axis, in the axis's own direction
  std::int32_t precision = 0;  // Major: decimal places of a decimal label
  float offset = 0.0f;         // the axis frame's tick offset
  double value = 0.0;          // Major: the value, or the base (10 or -10) of a power tick
  std::uint32_t power = 0;     // Major: 1 when the label is base and superscript exponent
  std::int32_t exponent = 0;   // Major: exponent of a power tick
};

// The label text of a tick (UTF-8); empty for Half and Minor ticks.
// Power ticks: base and superscript exponent ("10³", "-10²", "10⁻¹").
// Plain values with 0.0001 <= |v| <= 1: the exact decimal rounded half to even
// to the tick's precision, without the leading zero (".25", "-.5", "1").
// Other plain values: abbreviate_number.
[[nodiscard]] std::string tick_label(const Tick& tick);

// "0" for 0; for |v| >= 1 up to two decimals and a thousands suffix
// (1500 -> "1.5K", 1999 -> "2.00K", 1234567 -> "1.23M"); for |v| < 1 a
// mantissa and a power of ten (0.00005 -> "5x10⁻⁵").
[[nodiscard]] std::string abbreviate_number(double value);

// Each character in superscript: "-" and the digits become their superscript
// forms, anything else a blank ("-12" -> "⁻¹²", "1.5" -> "¹ ⁵").
[[nodiscard]] std::string to_superscript(std::string_view text);

// Drops the zero before the fraction of "0.25" or "-0.5" (the pattern
// ^(-?)0(\.\d+) replaced by its two groups); any other text is returned as is.
[[nodiscard]] std::string strip_leading_zero(std::string text);

}  // namespace plotforge::vector
