// Exact decimal numbers for tick values and their labels.
//
// A Decimal is sign * mantissa / 10^scale with a mantissa below 2^96 and a
// scale from 0 to 28. Binary doubles are converted by expanding their exact
// value and keeping at most the 16 significant digits a double carries, so
// 0.1 + 0.2 becomes exactly 0.3 and snapping to a step is done without the
// drift of binary arithmetic.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace plotforge::core {

struct Decimal {
  bool negative = false;
  unsigned __int128 mantissa = 0;  // below 2^96
  std::uint32_t scale = 0;         // 0 to 28

  friend bool operator==(const Decimal&, const Decimal&) = default;
};

// The decimal of x with at most 16 significant digits and no trailing zeros
// after the point (1/3 -> 0.3333333333333333, 2/3 -> 0.666666666666667,
// 1024 -> 1024). None for NaN, the infinities, and magnitudes of 2^96 or more.
// Values below 0.5 * 10^-28 become zero; zero keeps the sign of x.
[[nodiscard]] std::optional<Decimal> to_decimal(double x);

// The double of a decimal: the mantissa itself at scale 0, else the integer
// and fractional parts recombined and rounded at the decimal's own scale.
[[nodiscard]] double decimal_to_f64(const Decimal& d);

// x snapped to the nearest multiple of step in decimal arithmetic, ties to the
// even multiple: (0.35, 0.1) -> 0.4, (0.25, 0.1) -> 0.2, (7, 5) -> 5. The
// result has the sign of x, so a negative step snaps as its magnitude does:
// (7, -5) -> 5. A step of 0 returns x. A step without a usable decimal (NaN, infinite, or
// too small to convert) and quotients or products outside the decimal range
// fall back to binary arithmetic: round-half-even(x / step) * step, or x
// when that is not finite.
[[nodiscard]] double round_to_step_decimal(double x, double step);

// d rounded half to even to `places` decimal places when it has more;
// unchanged otherwise. The result keeps exactly `places` places (trailing
// zeros included).
[[nodiscard]] Decimal round_half_even(const Decimal& d, std::uint32_t places);

// Plain decimal notation, every place of the scale written: "0.25", "-1.50",
// "1024". Zero is written without a sign.
[[nodiscard]] std::string to_plain_text(const Decimal& d);

}  // namespace plotforge::core
