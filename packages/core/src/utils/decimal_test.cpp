/*
 * Tests the conversion from double to Decimal, the way back to double, half-even rounding to
 * places, and snapping to a decimal step. Table cases cover significant-digit and scale limits,
 * non-finite and out-of-range input, signed zero, and negative steps. A seeded loop checks the
 * round trip.
 */
#include <core/decimal.hpp>

#include <cmath>
#include <limits>
#include <random>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

// Renders a conversion as plain text, with "none" standing for a value that to_decimal rejects.
std::string text_of(double x) {
  const auto d = to_decimal(x);
  return d ? to_plain_text(*d) : "none";
}

TEST(ToDecimal, Cases) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x;
    const char* want;
  } cases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3.0, "0.3333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {1024, "1024"},
      {-2.5, "-2.5"},
      {1e-5, "0.00001"},
      {123456.789, "123456.789"},
      {1e20, "100000000000000000000"},
      {1e-29, "0"},
      {5e-324, "0"},
      {std::nan(""), "none"},
      {inf, "none"},
      {-inf, "none"},
      {1e30, "none"},                             // past 2^96
      {7.9e28, "78999999999999996926548246528"},  // integers keep every digit
      {4411.95652014292, "4411.95652014292"},
      {0.20499999999999999, "0.205"},
      {6e-29, "0.0000000000000000000000000001"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_of(c.x), c.want) << c.x;
  }
  const Decimal minus_zero = *to_decimal(-0.0);
  EXPECT_TRUE(minus_zero.negative);
  EXPECT_EQ(minus_zero.mantissa, 0u);
  EXPECT_EQ(minus_zero.scale, 0u);
  // Two thirds at 16 places needs a mantissa of at least 2^52, so one more digit is dropped and
  // the half-up round leaves 15 places.
  EXPECT_EQ(to_decimal(2.0 / 3.0)->scale, 15u);
}

TEST(DecimalToF64, RoundTripsShortDecimals) {
  // Every double with at most 15 significant digits survives the trip.
  std::mt19937_64 rng(7);
  for (int i = 0; i < 20000; ++i) {
    // Building x through strtod makes it the double nearest a decimal of at most 15 digits.
    const auto digits = static_cast<std::int64_t>(rng() % 1000000000000000ull);
    const int scale = static_cast<int>(rng() % 20);
    const double x =
        std::strtod((std::to_string(digits) + "e-" + std::to_string(scale)).c_str(), nullptr);
    const auto d = to_decimal(x);
    ASSERT_TRUE(d);
    EXPECT_EQ(decimal_to_f64(*d), x) << x;
    EXPECT_EQ(decimal_to_f64(*to_decimal(-x)), -x) << x;
  }
}

// Ties go to the even multiple, judged in decimal: 0.25 over 0.1 is exactly 2.5 and snaps to 0.2,
// while 0.35 gives 3.5 and snaps to 0.4.
TEST(RoundToStepDecimal, Cases) {
  const double nan = std::nan("");
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double x, step, want;
  } cases[] = {
      {0.35, 0.1, 0.4},
      {0.25, 0.1, 0.2},
      {7, 5, 5},
      {7, 0, 7},
      {7, -0.0, 7},
      {-0.25, 0.1, -0.2},
      {-0.35, 0.1, -0.4},
      {2.5, 1, 2},
      {3.5, 1, 4},
      {-2.5, 1, -2},
      {0.1 + 0.2, 0.1, 0.3},
      {0.7, 0.1, 0.7},
      {0, 0.3, 0},
      {0.3, 0.3, 0.3},
      {-0.3, 0.3, -0.3},
      {199.99, 40, 200},
      {1e-30, 0.1, 0},
      {1023, 200, 1000},
      {1e300, 1, 1e300},  // quotient past the decimal range: binary fallback
      {5, 1e-300, 5},     // step converts to zero
      {5, nan, 5},
      {5, inf, 5},
      // Negative steps: R * S keeps the sign of x.
      {7, -5, 5},
      {0.3, -0.1, 0.3},
      {-7, -5, -5},
      {0.35, -0.1, 0.4},
      {-0.25, -0.1, -0.2},
      {1023, -200, 1000},
      {0.3, -0.3, 0.3},
      {-0.3, -0.3, -0.3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(round_to_step_decimal(c.x, c.step), c.want) << c.x << " / " << c.step;
  }
}

// Rounding works on the converted decimal: 2.675 converts to exactly 2.675, so the tie goes to
// even 2.68, and 0.99999 carries to 1.0000, keeping its zeros.
TEST(RoundHalfEven, PlacesAndText) {
  const struct {
    double x;
    std::uint32_t places;
    const char* want;
  } cases[] = {
      {0.125, 2, "0.12"}, {0.135, 2, "0.14"},   {1.5, 2, "1.5"},        {2.675, 2, "2.68"},
      {1.005, 2, "1.00"}, {-0.255, 2, "-0.26"}, {0.99999, 4, "1.0000"}, {12, 0, "12"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_plain_text(round_half_even(*to_decimal(c.x), c.places)), c.want) << c.x;
  }
}

}  // namespace
}  // namespace plotforge::core
