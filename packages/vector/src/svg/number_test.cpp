#include "vector/number.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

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
