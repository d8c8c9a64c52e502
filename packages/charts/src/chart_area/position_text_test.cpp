/*
 * Checks that PositionTexts writes exactly what formatting each chart_position would, for an
 * ascending axis, a descending one, a log axis and one wide enough to use the sparse cache.
 */
#include "chart_area/position_text.hpp"

#include <gtest/gtest.h>

#include "charts/svg_number.hpp"

namespace plotforge::charts {
namespace {

TEST(PositionTexts, SameTextsAsFormattingEachPosition) {
  const struct {
    core::Transform t;
    std::uint32_t width;
  } cases[] = {
      {core::Transform{transforms::Linear{-3, 250}}, 500},  // ascending: texts reused
      {core::Transform{transforms::Linear{5, -5}}, 500},    // descending: formatted each time
      {core::Transform{transforms::Log{1, 3}}, 500},
      {core::Transform{transforms::Linear{-3, 250}}, 200'000},  // wide: kept by index met
  };
  for (const auto& [t, width] : cases) {
    ChartAreaDescription d;
    d.width = width;
    d.height = 300;
    d.x_transform = t;
    d.y_transform = t;
    const ChartArea area = chart_axes(d);
    PositionTexts texts(area);
    // x runs from -18 to 269.1 and y from 276 down to -138.7, reaching beyond both ends of the
    // tables and revisiting indices already cached.
    for (int i = -20; i < 300; ++i) {
      const double x = i * 0.9, y = 250 - i * 1.3;
      std::string got;
      ASSERT_TRUE(texts.append(got, x, y));
      const auto [px, py] = chart_position(area, x, y);
      std::string want;
      ASSERT_TRUE(append_number64(want, px));
      want += ',';
      ASSERT_TRUE(append_number64(want, py));
      ASSERT_EQ(got, want) << x << " " << y;
    }
  }
}

}  // namespace
}  // namespace plotforge::charts
