/*
 * Tests the tick lists on synthetic value tables: evenly spaced ones, and logarithmic ones whose
 * ends are pinned exactly. The checks cover positions and ordering, the labels of the major ticks,
 * and the Half and Minor marks. They also check that degenerate bounds give short, finite lists.
 */
#include "vector/ticks.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plotforge::vector {
namespace {

std::vector<double> linspace(double a, double b, std::size_t n) {
  // Spaces n values evenly from a to b inclusive; linspace(0, 1023, 1024) holds the integers 0 to
  // 1023.
  std::vector<double> v(n);
  for (std::size_t i = 0; i < n; ++i)
    v[i] = a + (b - a) * static_cast<double>(i) / static_cast<double>(n - 1);
  return v;
}

std::vector<double> logspace(double a, double b, std::size_t n) {
  std::vector<double> v = linspace(std::log10(a), std::log10(b), n);
  for (double& x : v) x = std::pow(10.0, x);
  // The ends are set to a and b directly, since a power of ten taken from a logarithm need not
  // return them exactly. The log tests compare ticks against these exact bounds.
  v.front() = a;
  v.back() = b;
  return v;
}

std::vector<Tick> of_kind(const std::vector<Tick>& ticks, TickKind kind) {
  std::vector<Tick> out;
  for (const Tick& t : ticks) {
    if (t.kind == kind) out.push_back(t);
  }
  return out;
}

std::vector<std::string> labels(const std::vector<Tick>& ticks) {
  std::vector<std::string> out;
  for (const Tick& t : of_kind(ticks, TickKind::Major)) out.push_back(tick_label(t));
  return out;
}

TEST(TickPosition, HorizontalAndVertical) {
  const std::vector<double> table = linspace(0, 1023, 1024);
  // 514 / 1024 × 200 is the horizontal position; the vertical one subtracts that from the full
  // 514.
  EXPECT_EQ(tick_position(table, 200, 514, false), static_cast<float>(514.0 / 1024 * 200));
  EXPECT_EQ(tick_position(table, 200, 514, true),
            static_cast<float>(514.0 / 1024 * 1024 - 514.0 / 1024 * 200));
  EXPECT_LT(tick_position(table, 800, 514, true), tick_position(table, 200, 514, true));
  // -1 lies below the first entry, and an empty table has no range.
  EXPECT_FALSE(in_table_range(table, -1, 514, false).has_value());
  EXPECT_FALSE(in_table_range({}, 1, 514, false).has_value());
  EXPECT_EQ(in_table_range(table, 0, 514, false).value(), 0.0f);
}

TEST(LinearTicks, MajorsEvery200MinorsEvery40) {
  const std::vector<double> table = linspace(0, 1023, 1024);
  const TickPlace place{table, 514, 2, false};
  std::vector<Tick> ticks = linear_tick_list(place, 0, 1024);
  std::vector<Tick> minors = of_kind(ticks, TickKind::Minor);
  std::vector<Tick> majors = of_kind(ticks, TickKind::Major);
  // The minor loop stops at the table's end 1023, so 1040 is left out.
  ASSERT_EQ(minors.size(), 26u);  // 0, 40, ... 1000: the minor loop runs to the table's end, 1023
  ASSERT_EQ(majors.size(), 6u);   // 0, 200, ... 1000
  for (std::size_t i = 0; i < majors.size(); ++i) {
    EXPECT_EQ(majors[i].value, 200.0 * i);
    EXPECT_EQ(majors[i].precision, 4);
    EXPECT_EQ(majors[i].offset, 2.0f);
    EXPECT_EQ(majors[i].position, tick_position(table, 200.0 * i, 514, false));
  }
  EXPECT_EQ(minors.back().position, tick_position(table, 1000, 514, false));
  // Every minor comes before every major.
  EXPECT_EQ(ticks.front().kind, TickKind::Minor);
  // Index 26 is the first major, right after the 26 minors.
  EXPECT_EQ(ticks[26].kind, TickKind::Major);
  // 1000 lies above the decimal range and is abbreviated to "1K".
  EXPECT_EQ(labels(ticks), (std::vector<std::string>{"0", "200", "400", "600", "800", "1K"}));
}

TEST(LinearTicks, EndingExactlyAtZero) {
  const std::vector<double> table = linspace(-100, 0, 101);
  // A span of 100 gives majors every 20 and minors every 4, and the end of exactly 0 stops both
  // loops short of 0.
  std::vector<Tick> ticks = linear_tick_list({table, 100, 0, false}, -100, 0);
  std::vector<Tick> majors = of_kind(ticks, TickKind::Major);
  ASSERT_FALSE(majors.empty());
  EXPECT_EQ(majors.back().value, -20.0);  // no major at 0
  EXPECT_EQ(of_kind(ticks, TickKind::Minor).back().position, tick_position(table, -4, 100, false));
}

TEST(LinearTicks, DegenerateAxesEnd) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<double> table = linspace(0, 1e6, 11);
  struct Case {
    const char* name;
    double minimum;
    double maximum;
  };
  const Case cases[] = {
      {"zero step", 5, 5},
      {"nan", nan, 10},
      {"infinite span", -inf, inf},
      {"huge span", -1e308, 1e308},
      // Steps too small for the table's span, or for the magnitude to advance.
      {"tiny step", 0, 1e-6},
      {"no advance", 1e20, 1e20 + 1e5},
  };
  for (const Case& c : cases) {
    std::vector<Tick> ticks = linear_tick_list({table, 100, 0, false}, c.minimum, c.maximum);
    // Each of the two loops runs at most kMaxTickSteps times, which bounds the list.
    EXPECT_LE(ticks.size(), 2 * kMaxTickSteps) << c.name;
    for (const Tick& t : ticks) EXPECT_TRUE(std::isfinite(t.position)) << c.name;
  }
  // Equal bounds give a zero span and no ticks.
  EXPECT_TRUE(linear_tick_list({table, 100, 0, false}, 5, 5).empty());
  EXPECT_TRUE(linear_tick_list({{}, 100, 0, false}, 0, 1024).empty());
}

TEST(LogTicks, DecadesFromOneTo100000) {
  const std::vector<double> table = logspace(1, 100000, 256);
  std::vector<Tick> ticks = log_tick_list({table, 258, 2, false});
  EXPECT_EQ(labels(ticks), (std::vector<std::string>{"10\u2070", "10\u00B9", "10\u00B2", "10\u00B3",
                                                     "10\u2074", "10\u2075"}));
  std::vector<Tick> halves = of_kind(ticks, TickKind::Half);
  // Halves at 5, 50, 500, 5000 and 50000; 500000 lies past the table's end.
  ASSERT_EQ(halves.size(), 5u);
  for (std::size_t i = 0; i < halves.size(); ++i) {
    EXPECT_EQ(halves[i].position, tick_position(table, 5 * std::pow(10.0, i), 258, false));
  }
  for (const Tick& t : of_kind(ticks, TickKind::Major)) EXPECT_EQ(t.precision, 0);
}

TEST(LogTicks, TableStartingInsideADecade) {
  const std::vector<double> table = logspace(0.5, 1000, 256);
  std::vector<Tick> ticks = log_tick_list({table, 256, 0, false});
  // No major at 0.1, below the table; the decade keeps 0.5 (half) to 0.9.
  EXPECT_EQ(labels(ticks),
            (std::vector<std::string>{"10\u2070", "10\u00B9", "10\u00B2", "10\u00B3"}));
  ASSERT_GE(ticks.size(), 5u);
  // The list opens with the Half at 0.5, followed by the minors 0.6 to 0.9 at indices 1 to 4.
  EXPECT_EQ(ticks[0].kind, TickKind::Half);
  EXPECT_EQ(ticks[0].position, tick_position(table, 0.5, 256, false));
  for (int k = 6; k <= 9; ++k) {
    EXPECT_EQ(ticks[k - 5].kind, TickKind::Minor);
    EXPECT_EQ(ticks[k - 5].position, tick_position(table, 0.1 * k, 256, false));
  }
}

TEST(LogTicks, BiexponentialTableAcrossZero) {
  const std::vector<double> table = linspace(-1000, 262144, 1024);
  std::vector<Tick> ticks = log_tick_list({table, 256, 0, false});
  EXPECT_EQ(labels(ticks),
            (std::vector<std::string>{"-10\u00B3", "-10\u00B2", "-10\u00B9", "0", "10\u00B9",
                                      "10\u00B2", "10\u00B3", "10\u2074", "10\u2075"}));
  std::vector<Tick> majors = of_kind(ticks, TickKind::Major);
  // The first major has base -10 and exponent 3, which labels as -10³.
  EXPECT_EQ(majors[0].value, -10.0);
  EXPECT_EQ(majors[0].exponent, 3);
  EXPECT_EQ(majors[3].value, 0.0);
  EXPECT_EQ(majors[3].power, 0u);
  // The decade -1 to -9 comes first, before any major.
  EXPECT_EQ(ticks[0].kind, TickKind::Minor);
  EXPECT_EQ(ticks[0].position, tick_position(table, -1, 256, false));
  EXPECT_TRUE(log_tick_list({{}, 256, 0, false}).empty());
}

TEST(ArctanhTicks, ValuesAndPrecisions) {
  const std::vector<std::pair<double, std::int32_t>> expected = {
      {-0.999, 3}, {-0.99, 2}, {-0.9, 1}, {0, 0}, {0.9, 1}, {0.99, 2}, {0.999, 3}};
  auto values = arctanh_tick_values();
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_DOUBLE_EQ(values[i].first, expected[i].first);
    EXPECT_EQ(values[i].second, expected[i].second);
  }
}

TEST(ArctanhTicks, FullTableAndTableFromMinusHalf) {
  const std::vector<double> table = linspace(-0.99999, 0.99999, 2001);
  std::vector<Tick> ticks = arctanh_tick_list({table, 256, 0, false});
  EXPECT_EQ(labels(ticks),
            (std::vector<std::string>{"-.999", "-.99", "-.9", "0", ".9", ".99", ".999"}));
  // The five minors after the 0.9 major lie at 0.9 - k / 6.
  std::size_t at = 0;
  while (!(ticks[at].kind == TickKind::Major && ticks[at].value == 0.9)) ++at;
  for (int k = 1; k <= 5; ++k) {
    EXPECT_EQ(ticks[at + k].kind, TickKind::Minor);
    EXPECT_EQ(ticks[at + k].position, tick_position(table, 0.9 - k / 6.0, 256, false)) << k;
  }

  const std::vector<double> half = linspace(-0.5, 0.99999, 2001);
  // A table starting at -0.5 drops the negative majors, which fall below its first entry.
  EXPECT_EQ(labels(arctanh_tick_list({half, 256, 0, false})),
            (std::vector<std::string>{"0", ".9", ".99", ".999"}));
}

TEST(Ticks, VerticalAxisPutsLargerValuesHigher) {
  const std::vector<double> table = linspace(0, 1023, 1024);
  std::vector<Tick> majors =
      of_kind(linear_tick_list({table, 258, 2, true}, 0, 1024), TickKind::Major);
  for (std::size_t i = 1; i < majors.size(); ++i)
    EXPECT_LT(majors[i].position, majors[i - 1].position);
}

}  // namespace
}  // namespace plotforge::vector
