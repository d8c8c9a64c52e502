/*
 * Checks that append_number64 writes finite doubles in positional form without an exponent, and
 * refuses NaN and infinity while appending nothing.
 */
#include "charts/svg_number.hpp"

#include <limits>

#include <gtest/gtest.h>

namespace plotforge::charts {
namespace {

TEST(Number64, ShortestPositional) {
  struct Case {
    double value;
    const char* text;
  };
  // The float 0.1 widened to double shows the digits of its exact 32-bit value.
  const Case cases[] = {
      {12, "12"},
      {0.5, "0.5"},
      {-3.25, "-3.25"},
      {static_cast<double>(0.1f), "0.10000000149011612"},
      {-0.0, "-0"},
      {1e21, "1000000000000000000000"},
      {1.5e-7, "0.00000015"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_TRUE(append_number64(out, c.value));
    EXPECT_EQ(out, c.text);
  }
  std::string out;
  EXPECT_FALSE(append_number64(out, std::numeric_limits<double>::quiet_NaN()));
  EXPECT_FALSE(append_number64(out, -std::numeric_limits<double>::infinity()));
  // Both refused values must leave out untouched, so it stays empty.
  EXPECT_EQ(out, "");
}

}  // namespace
}  // namespace plotforge::charts
