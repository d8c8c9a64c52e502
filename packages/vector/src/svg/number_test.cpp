#include "vector/number.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace plotforge::vector {
namespace {

TEST(FormatNumber, ShortestPositionalText) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {1024.0f, "1024"},
      {0.5f, "0.5"},
      {-3.25f, "-3.25"},
      {-0.0f, "-0"},
      {0.0f, "0"},
      {512.5f, "512.5"},
      {0.1f, "0.1"},
      {1.0f / 3.0f, "0.33333334"},
      {0.75f, "0.75"},
      {1e20f, "100000000000000000000"},
      {1.2345678e20f, "123456780000000000000"},
      {1e-7f, "0.0000001"},
      {-1.5e-10f, "-0.00000000015"},
      {16777216.0f, "16777216"},
      {123.456f, "123.456"},
      {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(format_number(c.value).value_or("none"), c.text) << c.value;
  }
}

TEST(FormatNumber, ReadsBackToTheSameFloat) {
  // A spread of magnitudes, including both ends of the float range.
  const float values[] = {std::numeric_limits<float>::max(),
                          std::numeric_limits<float>::min(),
                          3.14159265f,
                          2.7182817e12f,
                          6.02214e-23f,
                          0.3f,
                          1e10f,
                          9.999999e-5f};
  for (float v : values) {
    for (float s : {v, -v}) {
      std::string text = format_number(s).value();
      EXPECT_EQ(text.find('e'), std::string::npos) << text;
      EXPECT_EQ(std::strtof(text.c_str(), nullptr), s) << text;
    }
  }
}

// The first way of writing a number: the shortest digits of the scientific
// form laid out positionally. Values with a fraction are now written in the
// fixed form at once; the bytes must not change.
template <class F>
std::string shortest_by_layout(F value) {
  std::string out = std::signbit(value) ? "-" : "";
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value),
                                 std::chars_format::scientific);
  const std::string text(buffer, end);
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e))
    if (c != '.') digits += c;
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int point = std::stoi(text.substr(e + 1)) + 1;
  const int count = static_cast<int>(digits.size());
  if (point <= 0) return out + "0." + std::string(-point, '0') + digits;
  if (point >= count) return out + digits + std::string(point - count, '0');
  return out + digits.substr(0, point) + "." + digits.substr(point);
}

TEST(FormatNumber, FractionsAsTheScientificDigitsLaidOut) {
  std::mt19937 random(16);
  std::uint32_t bits = 0;
  auto check = [&](float f) {
    if (!std::isfinite(f) || f == std::trunc(f)) return;
    ASSERT_EQ(format_number(f).value(), shortest_by_layout(f)) << bits;
    ASSERT_EQ(shortest_text(static_cast<double>(f) / 3.0),
              shortest_by_layout(static_cast<double>(f) / 3.0));
  };
  // Random bit patterns, and every float near the powers of two, where the
  // rounding interval is lopsided, and near the end of the fractions, 2^23.
  for (int i = 0; i < 2000000; ++i) {
    bits = static_cast<std::uint32_t>(random());
    check(std::bit_cast<float>(bits));
  }
  for (int exponent = -149; exponent < 24; ++exponent) {
    const float power = std::ldexp(1.0f, exponent);
    float f = power;
    for (int k = 0; k < 64; ++k) f = std::nextafter(f, 0.0f);
    for (int k = 0; k < 128; ++k, f = std::nextafter(f, 1e30f)) check(f), check(-f);
  }
}

TEST(FormatNumber, NonFiniteHasNoText) {
  for (float v : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                  -std::numeric_limits<float>::infinity()}) {
    EXPECT_FALSE(format_number(v).has_value());
    std::string out = "x";
    EXPECT_FALSE(append_number(out, v));
    EXPECT_EQ(out, "x");
  }
}

}  // namespace
}  // namespace plotforge::vector
