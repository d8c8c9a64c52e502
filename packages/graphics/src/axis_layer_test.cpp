#include "axis_layer.hpp"

#include <gtest/gtest.h>

namespace plotforge::graphics {
namespace {

// Horizontal boxes of the given half width centred every 20 px from x = 10.
std::vector<Rect> spaced(std::size_t n, float half) {
  std::vector<Rect> boxes;
  for (std::size_t i = 0; i < n; ++i) {
    float c = 10.0f + 20.0f * static_cast<float>(i);
    boxes.push_back({c - half, 0, c + half, 10});
  }
  return boxes;
}

TEST(RetainedLabels, OverlapRule) {
  struct Case {
    const char* name;
    std::vector<Rect> boxes;
    std::vector<bool> origin;
    std::size_t zero;
    bool vertical;
    std::vector<bool> keep;
  } cases[] = {
      {"room for all",
       spaced(4, 6),
       {true, false, false, false},
       0,
       false,
       {true, true, true, true}},
      // Crowded: labels an odd number of places from the zero label go first;
      // label 2 is compared with labels 0 and the right edge, label 3 with label 2.
      {"crowded", spaced(4, 12), {true, false, false, false}, 0, false, {true, false, true, false}},
      {"crowded, zero label at 1",
       spaced(4, 12),
       {false, true, false, false},
       1,
       false,
       {false, true, false, true}},
      // Equal coordinates count as touching: both dropped.
      {"touching", {{10, 0, 20, 10}, {20, 0, 30, 10}}, {false, false}, 0, false, {false, false}},
      {"touching origin stays",
       {{10, 0, 20, 10}, {20, 0, 30, 10}},
       {true, false},
       0,
       false,
       {true, false}},
      {"single label inside", {{40, 0, 60, 10}}, {false}, 0, false, {true}},
      {"single label past the right edge", {{95, 0, 105, 10}}, {false}, 0, false, {false}},
      // Vertical: labels run bottom to top; the bottom edge is H = 100.
      {"vertical",
       {{0, 80, 10, 90}, {0, 50, 10, 60}, {0, 45, 10, 55}},
       {false, false, false},
       0,
       true,
       {true, false, true}},
      {"vertical past the bottom", {{0, 95, 10, 101}}, {false}, 0, true, {false}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(retained_labels(c.boxes, c.origin, c.zero, c.vertical, 100, 100), c.keep) << c.name;
  }
}

}  // namespace
}  // namespace plotforge::graphics
