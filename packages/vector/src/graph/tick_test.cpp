/*
 * Checks the label text produced by tick_label, abbreviate_number, to_superscript and
 * strip_leading_zero. Most checks are case tables. The decimal range of tick_label is probed at
 * both ends and just outside them. strip_leading_zero is compared with a regular expression over
 * awkward inputs.
 */
#include "vector/tick.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace plotforge::vector {
namespace {

// A major tick without a power, carrying the given precision, which defaults to 4.
Tick plain(double value, std::int32_t precision = 4) {
  return Tick{TickKind::Major, 0, precision, 0, value, 0, 0};
}

// A power tick with precision 0, where the base is the value and the exponent is written as a
// superscript.
Tick power(double base, std::int32_t exponent) {
  return Tick{TickKind::Major, 0, 0, 0, base, 1, exponent};
}

TEST(TickLabel, Table) {
  struct Case {
    Tick tick;
    const char* label;
  };
  // 0.0001 and 1 sit inside the decimal range. 0.00005 falls below it and 1000 above it, so both
  // are abbreviated, while 200 has no suffix to add.
  const Case cases[] = {
      {plain(0.5), ".5"},
      {plain(-0.25), "-.25"},
      {plain(1), "1"},
      {plain(-1), "-1"},
      {plain(0.0001), ".0001"},
      {plain(0.00012345), ".0001"},
      {plain(0.00015), ".0002"},  // half to even on the exact decimal
      {plain(0.125, 2), ".12"},
      {plain(0.2), ".2"},
      {plain(0.6000000000000001), ".6"},
      {plain(0), "0"},
      {plain(1000), "1K"},
      {plain(200), "200"},
      {plain(-0.999, 3), "-.999"},
      {plain(-0.99, 2), "-.99"},
      {plain(-0.9, 1), "-.9"},
      {plain(0, 0), "0"},
      {plain(0.9, 1), ".9"},
      {plain(0.99, 2), ".99"},
      {plain(0.999, 3), ".999"},
      {plain(0.00005), "5x10\u207B\u2075"},
      {power(10, 3), "10\u00B3"},
      {power(-10, 2), "-10\u00B2"},
      {power(10, -1), "10\u207B\u00B9"},
      {power(-10, 3), "-10\u00B3"},
      {power(10, 0), "10\u2070"},
      {Tick{TickKind::Half, 5, 0, 1, 5, 0, 0}, ""},
      {Tick{TickKind::Minor, 5, 0, 1, 0.5, 0, 0}, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(tick_label(c.tick), c.label) << c.tick.value;
}

TEST(AbbreviateNumber, Table) {
  struct Case {
    double value;
    const char* text;
  };
  // 1999 divides to 1.999, which rounds to two places as "2.00K" and keeps its zeros.
  const Case cases[] = {
      {0, "0"},
      {1000, "1K"},
      {1500, "1.5K"},
      {262144, "262.14K"},
      {1999, "2.00K"},
      {1234567, "1.23M"},
      {-2000, "-2K"},
      {999, "999"},
      {1, "1"},
      {2.5e9, "2.5B"},
      {3e12, "3t"},
      {4e15, "4q"},
      {5e18, "5Q"},
      {6e21, "6"},  // past the suffix table
      {0.00005, "5x10\u207B\u2075"},
      {-0.000025, "-2.5x10\u207B\u2075"},
      {0.5, "5x10\u207B\u00B9"},
      {0.07, "7x10\u207B\u00B2"},  // 0.07 / 0.01 is 7.000000000000001 in binary, 7 as a decimal
  };
  for (const Case& c : cases) EXPECT_EQ(abbreviate_number(c.value), c.text) << c.value;
}

TEST(ToSuperscript, Table) {
  EXPECT_EQ(to_superscript("-12"), "\u207B\u00B9\u00B2");
  EXPECT_EQ(to_superscript("1.5"), "\u00B9 \u2075");
  EXPECT_EQ(to_superscript("0123456789"),
            "\u2070\u00B9\u00B2\u00B3\u2074\u2075\u2076\u2077\u2078\u2079");
  EXPECT_EQ(to_superscript(""), "");
}

TEST(StripLeadingZero, MatchesTheRegularExpression) {
  // The reference drops one "0" after an optional minus when a dot and a digit follow, replacing
  // only the first match.
  const std::regex pattern(R"(^(-?)0(\.\d+))");
  const char* inputs[] = {"0.25", "-0.5",  "1",   "0",       "0.", "-0.", "00.5", "0.5.5",
                          "10.5", "-10.5", "0.x", "-0.0001", "",   "-",   "0.1K", ".5"};
  for (const char* input : inputs) {
    std::string expected =
        std::regex_replace(input, pattern, "$1$2", std::regex_constants::format_first_only);
    EXPECT_EQ(strip_leading_zero(input), expected) << input;
  }
}

}  // namespace
}  // namespace plotforge::vector
