// The decimal conversions and snapping checked against exact rationals.
#include <core/decimal.hpp>

#include <gmp.h>

#include <bit>
#include <cmath>
#include <random>
#include <string>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

using u128 = unsigned __int128;

struct Mpz {
  mpz_t v;
  Mpz() { mpz_init(v); }
  ~Mpz() { mpz_clear(v); }
  Mpz(const Mpz&) = delete;
};
struct Mpq {
  mpq_t v;
  Mpq() { mpq_init(v); }
  ~Mpq() { mpq_clear(v); }
  Mpq(const Mpq&) = delete;
};

void set_u128(mpz_t z, u128 x) {
  mpz_set_ui(z, static_cast<unsigned long>(x >> 64));
  mpz_mul_2exp(z, z, 64);
  mpz_add_ui(z, z, static_cast<unsigned long>(x));
}

u128 get_u128(const mpz_t z) {
  Mpz hi, lo;
  mpz_fdiv_q_2exp(hi.v, z, 64);
  mpz_fdiv_r_2exp(lo.v, z, 64);
  return (static_cast<u128>(mpz_get_ui(hi.v)) << 64) | mpz_get_ui(lo.v);
}

// round(q) half up for q >= 0, or half to even.
void round_rational(mpz_t out, const mpq_t q, bool half_even) {
  Mpz rem, twice;
  mpz_fdiv_qr(out, rem.v, mpq_numref(q), mpq_denref(q));
  mpz_mul_2exp(twice.v, rem.v, 1);
  const int cmp = mpz_cmp(twice.v, mpq_denref(q));
  if (cmp > 0 || (cmp == 0 && (!half_even || mpz_odd_p(out)))) mpz_add_ui(out, out, 1);
}

// |x| as an exact rational.
void exact(mpq_t q, double x) { mpq_set_d(q, std::fabs(x)); }

// The decimal the conversion must give: the largest scale up to 28 (and up to
// the exact value's own) whose half-up rounded mantissa stays below 2^52.
Decimal oracle_decimal(double x) {
  Mpq q, scaled;
  exact(q.v, x);
  Mpz ten, m, limit;
  mpz_set_ui(limit.v, 1);
  mpz_mul_2exp(limit.v, limit.v, 52);
  Decimal d{std::signbit(x), 0, 0};
  for (int s = 28; s >= 0; --s) {
    mpz_ui_pow_ui(ten.v, 10, static_cast<unsigned long>(s));
    mpq_set_z(scaled.v, ten.v);
    mpq_mul(scaled.v, scaled.v, q.v);
    round_rational(m.v, scaled.v, false);
    if (s == 0 || mpz_cmp(m.v, limit.v) < 0) {
      d.mantissa = get_u128(m.v);
      d.scale = static_cast<std::uint32_t>(s);
      break;
    }
  }
  while (d.scale > 0 && d.mantissa % 10 == 0) {
    d.mantissa /= 10;
    --d.scale;
  }
  if (d.mantissa == 0) d.scale = 0;
  return d;
}

double random_double(std::mt19937_64& rng) {
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  std::uniform_int_distribution<int> exponent(-25, 25);
  return unit(rng) * std::pow(10.0, exponent(rng));
}

TEST(DecimalOracle, ToDecimalMatchesExactRounding) {
  std::mt19937_64 rng(1);
  for (int i = 0; i < 20000; ++i) {
    const double x = random_double(rng);
    const auto got = to_decimal(x);
    ASSERT_TRUE(got) << x;
    const Decimal want = oracle_decimal(x);
    ASSERT_EQ(got->mantissa, want.mantissa) << std::to_string(x) << " " << to_plain_text(want);
    ASSERT_EQ(got->scale, want.scale) << x;
    ASSERT_EQ(got->negative, want.negative) << x;
  }
}

TEST(DecimalOracle, SnapMatchesExactQuotient) {
  std::mt19937_64 rng(2);
  const double steps[] = {0.1, 0.2, 0.25, 0.5, 1, 2, 2.5, 5, 40, 200, 1e-3, 2.5e-5, 0.3, 1.5e4};
  for (int i = 0; i < 20000; ++i) {
    const double magnitude = (i % 3 == 0) ? random_double(rng) : steps[rng() % std::size(steps)];
    const double step = (rng() & 1) ? -magnitude : magnitude;
    const double x = step * std::uniform_real_distribution<double>(-1e4, 1e4)(rng);
    const auto xd = to_decimal(x);
    const auto sd = to_decimal(step);
    if (!xd || !sd || sd->mantissa == 0) continue;  // binary fallback, checked elsewhere
    // R = round_half_even(X / S), P = R * S at the scale of S.
    Mpq q, s;
    Mpz a, b, ten, r, p;
    set_u128(a.v, xd->mantissa);
    set_u128(b.v, sd->mantissa);
    mpq_set_num(q.v, a.v);
    mpq_set_den(q.v, b.v);
    const int shift = static_cast<int>(sd->scale) - static_cast<int>(xd->scale);
    mpz_ui_pow_ui(ten.v, 10, static_cast<unsigned long>(std::abs(shift)));
    mpq_set_z(s.v, ten.v);
    mpq_canonicalize(q.v);
    if (shift >= 0) {
      mpq_mul(q.v, q.v, s.v);
    } else {
      mpq_div(q.v, q.v, s.v);
    }
    round_rational(r.v, q.v, true);
    mpz_mul(p.v, r.v, b.v);
    if (mpz_sizeinbase(p.v, 2) > 96) continue;  // outside the decimal range
    // R has the sign of X / S, so R * S has the sign of X.
    const Decimal pd{xd->negative, get_u128(p.v), sd->scale};
    const Decimal same_x = *xd;
    double want = decimal_to_f64(pd);
    if (xd->mantissa == 0 || (xd->mantissa == sd->mantissa && xd->scale == sd->scale)) {
      want = decimal_to_f64(same_x);
    }
    const double got = round_to_step_decimal(x, step);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(got), std::bit_cast<std::uint64_t>(want))
        << x << " / " << step << " got " << got << " want " << want;
  }
}

}  // namespace
}  // namespace plotforge::core
