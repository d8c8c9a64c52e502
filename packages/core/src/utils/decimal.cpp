#include <core/decimal.hpp>

#include <core/numeric.hpp>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <vector>

namespace plotforge::core {

namespace {

using u128 = unsigned __int128;

constexpr u128 kLimit = u128{1} << 96;  // first mantissa out of range
constexpr std::uint32_t kMaxScale = 28;
constexpr int kSignificantDigits = 28;

u128 pow10_u128(std::uint32_t e) {
  u128 p = 1;
  for (std::uint32_t i = 0; i < e; ++i) p *= 10;
  return p;
}

Decimal strip_trailing_zeros(Decimal d) {
  while (d.scale > 0 && d.mantissa % 10 == 0) {
    d.mantissa /= 10;
    --d.scale;
  }
  return d;
}

double fallback_snap(double x, double step) {
  const double snapped = std::nearbyint(x / step) * step;  // ties to even in the default mode
  return std::isfinite(snapped) ? snapped : x;
}

// The decimal digits of a quotient: digits[0..] most significant first, with
// `point` of them before the decimal point (point may be negative or exceed
// the digit count), and `sticky` set when nonzero digits follow the last one.
struct DigitString {
  std::vector<std::uint8_t> digits;
  int point = 0;
  bool sticky = false;
};

// Digits of a / b for a, b below 2^96 (b nonzero), enough for 28 significant
// digits plus a rounding digit.
DigitString divide_digits(u128 a, u128 b) {
  DigitString out;
  u128 q = a / b;
  u128 r = a % b;
  std::array<std::uint8_t, 40> integer{};
  int n = 0;
  while (q != 0) {
    integer[static_cast<std::size_t>(n++)] = static_cast<std::uint8_t>(q % 10);
    q /= 10;
  }
  for (int i = n - 1; i >= 0; --i) out.digits.push_back(integer[static_cast<std::size_t>(i)]);
  out.point = n;
  int significant = n;
  // r < b < 2^96, so r * 10 stays far inside 128 bits.
  while (significant < kSignificantDigits + 2 && r != 0) {
    r *= 10;
    const auto digit = static_cast<std::uint8_t>(r / b);
    r %= b;
    out.digits.push_back(digit);
    if (significant > 0 || digit != 0) ++significant;
  }
  out.sticky = r != 0;
  return out;
}

// Rounds the digit string half to even to its first `keep` digits (digits past
// the end count as zero). The result is exact: what was cut off is gone, so
// the sticky flag clears. A carry out of the first digit prepends a 1.
void round_digits_at(DigitString& s, std::size_t keep) {
  if (s.digits.size() <= keep) return;
  const std::uint8_t guard = s.digits[keep];
  bool rest = s.sticky;
  for (std::size_t i = keep + 1; i < s.digits.size() && !rest; ++i) rest = s.digits[i] != 0;
  s.digits.resize(keep);
  s.sticky = false;
  const bool odd = keep > 0 && (s.digits[keep - 1] & 1u);
  const bool up = guard > 5 || (guard == 5 && (rest || odd));
  if (!up) return;
  std::size_t i = keep;
  while (i > 0) {
    --i;
    if (++s.digits[i] < 10) return;
    s.digits[i] = 0;
  }
  s.digits.insert(s.digits.begin(), 1);
  ++s.point;
}

}  // namespace

std::optional<Decimal> to_decimal(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  const bool negative = (bits >> 63) != 0;
  const std::uint64_t fraction = bits & ((std::uint64_t{1} << 52) - 1);
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  u128 m = biased == 0 ? fraction : (fraction | (std::uint64_t{1} << 52));
  const int e = biased == 0 ? -1074 : biased - 1075;
  if (m == 0) return Decimal{negative, 0, 0};

  // m * 2^e == m * 10^p * 5^(remaining steps): each step spends one factor
  // of 5 on m (or, when m is even or full, one halving on the power of ten).
  int p = e;
  if (e < 0) {
    for (int i = 0; i < -e; ++i) {
      if ((m & 1u) == 0 || m * 5 >= kLimit) {
        m >>= 1;
        ++p;
      } else {
        m *= 5;
      }
    }
  } else {
    for (int i = 0; i < e; ++i) {
      if (m < (u128{1} << 95)) {
        m <<= 1;
        --p;
      } else {
        m /= 5;
      }
    }
  }
  while (p > 0) {
    m *= 10;
    --p;
    if (m >= kLimit) return std::nullopt;
  }

  // Cut to at most 28 places, then to at most 16 significant digits (a
  // mantissa below 2^52). The cut rounds once, half up on the first dropped
  // digit: rounding digit by digit would let 0.2049 become 0.21.
  Decimal d{negative, m, 0};
  int scale = -p;
  auto must_drop = [&] {
    return scale > static_cast<int>(kMaxScale) || (scale > 0 && d.mantissa >= (u128{1} << 52));
  };
  while (must_drop()) {
    unsigned dropped = 0;
    while (must_drop()) {
      dropped = static_cast<unsigned>(d.mantissa % 10);
      d.mantissa /= 10;
      --scale;
    }
    if (dropped >= 5) ++d.mantissa;  // may reach 2^52 again: one more round then
  }
  if (d.mantissa == 0) return Decimal{negative, 0, 0};
  d.scale = static_cast<std::uint32_t>(scale);
  return strip_trailing_zeros(d);
}

double decimal_to_f64(const Decimal& d) {
  double r;
  if (d.scale == 0) {
    r = static_cast<double>(d.mantissa);
  } else {
    const u128 q = pow10_u128(d.scale);
    const u128 integer = d.mantissa / q;
    const u128 fraction = d.mantissa % q;
    const double f = static_cast<double>(fraction) / static_cast<double>(q);
    if (f == 0.0) {
      r = static_cast<double>(integer);
    } else {
      const double qq = power_of_ten(static_cast<std::int32_t>(d.scale));
      r = std::round((static_cast<double>(integer) + f) * qq) / qq;
    }
  }
  return d.negative ? -r : r;
}

Decimal round_half_even(const Decimal& d, std::uint32_t places) {
  if (d.scale <= places) return d;
  const u128 q = pow10_u128(d.scale - places);
  u128 kept = d.mantissa / q;
  const u128 rest = d.mantissa % q;
  const u128 half = q / 2;
  if (rest > half || (rest == half && (kept & 1u))) ++kept;
  return Decimal{d.negative, kept, places};
}

std::string to_plain_text(const Decimal& d) {
  std::string digits;
  u128 m = d.mantissa;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  while (digits.size() <= d.scale) digits.push_back('0');
  std::reverse(digits.begin(), digits.end());
  if (d.scale > 0) digits.insert(digits.end() - d.scale, '.');
  if (d.negative && d.mantissa != 0) digits.insert(digits.begin(), '-');
  return digits;
}

double round_to_step_decimal(double x, double step) {
  if (step == 0.0) return x;
  // Values without a decimal (NaN, infinite, 2^96 or more) snap in binary:
  // taking them as 0 would restart a caller's stepping loop at 0 forever.
  const std::optional<Decimal> xd_opt = to_decimal(x);
  const std::optional<Decimal> sd_opt = to_decimal(step);
  if (!xd_opt || !sd_opt || sd_opt->mantissa == 0) return fallback_snap(x, step);
  const Decimal xd = *xd_opt;
  const Decimal sd = *sd_opt;
  if (xd.mantissa == 0) return decimal_to_f64(xd);
  {
    const Decimal a = strip_trailing_zeros(xd);
    const Decimal b = strip_trailing_zeros(sd);
    if (a.mantissa == b.mantissa && a.scale == b.scale) return decimal_to_f64(xd);
  }

  // Q = (xm / sm) * 10^(s_scale - x_scale), held to 28 significant digits.
  DigitString q = divide_digits(xd.mantissa, sd.mantissa);
  q.point += static_cast<int>(sd.scale) - static_cast<int>(xd.scale);
  std::size_t first = 0;
  while (first < q.digits.size() && q.digits[first] == 0) ++first;
  round_digits_at(q, first + kSignificantDigits);
  if (q.point > 29) return fallback_snap(x, step);

  // R = Q rounded half to even to an integer.
  if (q.point < 0) {
    // |Q| < 0.1: R is 0.
    q.digits.clear();
    q.point = 0;
  } else {
    round_digits_at(q, static_cast<std::size_t>(q.point));
  }
  u128 r = 0;
  for (int i = 0; i < q.point; ++i) {
    const std::size_t at = static_cast<std::size_t>(i);
    r = r * 10 + (at < q.digits.size() ? q.digits[at] : 0);
    if (r >= kLimit) return fallback_snap(x, step);
  }

  // P = R * S, exact; a product past 96 bits gives up places as a decimal
  // type would, and falls back when no place is left to give.
  u128 product;
  if (__builtin_mul_overflow(r, sd.mantissa, &product)) return fallback_snap(x, step);
  // R carries the sign of x / step and S that of the step, so P carries the
  // sign of x: (7, -5) snaps to 5, not -5.
  Decimal p{xd.negative, product, sd.scale};
  while (p.mantissa >= kLimit && p.scale > 0) {
    const unsigned digit = static_cast<unsigned>(p.mantissa % 10);
    p.mantissa /= 10;
    --p.scale;
    if (digit > 5 || (digit == 5 && (p.mantissa & 1u))) ++p.mantissa;
  }
  if (p.mantissa >= kLimit) return fallback_snap(x, step);
  return decimal_to_f64(p);
}

}  // namespace plotforge::core
