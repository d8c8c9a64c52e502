/*
 * Checks the title bands and plot sizes that chart_metrics derives for several canvases and
 * switches, and how table_length rounds, clamps and floors plot sides.
 */
#include "chart_area/metrics.hpp"

#include <gtest/gtest.h>

namespace plotforge::charts {
namespace {

TEST(ChartMetrics, BandsAndPlotSize) {
  struct Case {
    const char* name;
    MetricsInput in;
    float x_band, y_band, pw, ph;
  };
  // E.g. defaults at 100x100 give 100 - 40 - 20 - 35 - 2 = 3 wide and 100 - 25 - 8 - 35 - 2 = 30
  // high; a title size of 60 gives a band of 70 and 300 - 25 - 8 - 70 - 2 + 17 = 212.
  const Case cases[] = {
      {"defaults, both axes, labels", {100, 100, true, {}, {}, {}, true, true}, 35, 35, 3, 30},
      {"bar layout 400x300",
       {400, 300, true, {}, {}, std::pair{false, true}, false, true},
       35,
       0,
       338,
       247},
      {"labels off", {400, 300, false, {}, {}, {}, true, true}, 0, 0, 338, 265},
      {"spectral x title 0.2 of 300",
       {400, 300, true, 60.0f, {}, std::pair{false, true}, false, true},
       70,
       0,
       338,
       212},
      {"tiny canvas goes negative", {10, 10, true, {}, {}, {}, true, true}, 35, 35, -87, -60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AreaMetrics m = chart_metrics(c.in);
    EXPECT_FLOAT_EQ(m.x_band, c.x_band);
    EXPECT_FLOAT_EQ(m.y_band, c.y_band);
    EXPECT_FLOAT_EQ(m.plot_width, c.pw);
    EXPECT_FLOAT_EQ(m.plot_height, c.ph);
  }
}

TEST(ChartMetrics, TableLength) {
  EXPECT_EQ(table_length(338.9f), 338);
  EXPECT_EQ(table_length(0.5f), 0);
  EXPECT_EQ(table_length(-87.0f), 0);
  // 1e20 lies far beyond the int32 range and clamps to its largest value.
  EXPECT_EQ(table_length(1e20f), 2147483647);
}

}  // namespace
}  // namespace plotforge::charts
