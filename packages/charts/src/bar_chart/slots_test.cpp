#include "bar_chart/slots.hpp"

#include <gtest/gtest.h>

namespace plotforge::charts {
namespace {

TEST(BarSlots, HundredPixelsThreeGroupsOfTwo) {
  const BarSlots s = bar_slots(100.0f, 3);
  EXPECT_EQ(s.slot, 33);
  EXPECT_EQ(s.gap, 8);
  EXPECT_EQ(s.group_width, 25);
  const float xs[] = {4, 37, 70};
  const std::int64_t labels[] = {16, 49, 82};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_FLOAT_EQ(group_x(s, i), xs[i]);
    EXPECT_EQ(group_label_x(s, i), labels[i]);
  }
  const float bw = bar_width(s, 2);
  EXPECT_FLOAT_EQ(bw, 12.5f);
  EXPECT_FLOAT_EQ(bar_x(group_x(s, 1), bw, 1), 37 + 12.5f + 1.25f);
}

// A plot narrower than its groups used to wrap the group width round to a
// number near 2^32; it now stays at one pixel.
TEST(BarSlots, NarrowOrNegativePlotClampsInsteadOfWrapping) {
  struct Case {
    float pw;
    std::size_t groups;
    std::int64_t slot, gap, gw;
  };
  const Case cases[] = {
      {2.0f, 3, 0, 1, 1},    // slot 0 smaller than the gap
      {-87.0f, 2, 0, 1, 1},  // negative plot width
      {338.0f, 0, 0, 1, 1},  // no groups: nothing to divide by
      {5.0f, 5, 1, 1, 1},    // slot equals the gap
      {338.0f, 6, 56, 14, 42},
  };
  for (const auto& c : cases) {
    const BarSlots s = bar_slots(c.pw, c.groups);
    EXPECT_EQ(s.slot, c.slot) << c.pw << " " << c.groups;
    EXPECT_EQ(s.gap, c.gap) << c.pw << " " << c.groups;
    EXPECT_EQ(s.group_width, c.gw) << c.pw << " " << c.groups;
  }
}

}  // namespace
}  // namespace plotforge::charts
