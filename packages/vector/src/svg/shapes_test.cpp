/*
 * Checks the shape setters by reading single attributes back or by writing the whole element: rect
 * setters, polygon points, circle and ellipse transforms, path data and the stroke attributes.
 */
#include "vector/shapes.hpp"

#include <gtest/gtest.h>

#include <vector_testing/xml_check.hpp>

#include <limits>

namespace plotforge::vector {
namespace {

// "<unset>" tells a missing attribute apart from an empty one.
std::string attr(const Element& e, const char* name) {
  const std::string* v = e.attribute(name);
  return v ? *v : "<unset>";
}

TEST(Shapes, RectSetters) {
  // The innermost call runs first, yet the written attributes come out in name order, not in the
  // order they were set.
  Element rect = set_rect_stroke(
      set_rect_fill(
          set_rect_radius(set_rect_size(set_rect_position(new_rect(), 1, -2), 3.5f, 4), 1, 1),
          "#fff", 0.5f),
      "black", 2, 1);
  EXPECT_EQ(
      testing::written(rect),
      "<rect fill=\"#fff\" fill-opacity=\"0.5\" height=\"4\" rx=\"1\" ry=\"1\" stroke=\"black\" "
      "stroke-opacity=\"1\" stroke-width=\"2px\" width=\"3.5\" x=\"1\" y=\"-2\"/>");
}

TEST(Shapes, PolygonPointsEndWithABlank) {
  const std::pair<float, float> points[] = {{10, 20}, {30, 40}};
  // No points still sets the attribute, to the empty string.
  EXPECT_EQ(attr(set_polygon_points(Element("polygon"), points), "points"), "10,20 30,40 ");
  EXPECT_EQ(attr(set_polygon_points(Element("polygon"), {}), "points"), "");
}

TEST(Shapes, CircleAndEllipseTransform) {
  struct Case {
    std::optional<Scale2> scale;
    std::optional<Rotation> rotation;
    const char* transform;
  };
  // With neither part, only the separating blank remains; a zero angle is written as "-0".
  const Case cases[] = {
      {std::nullopt, std::nullopt, " "},
      {Scale2{4, 2}, std::nullopt, "scale(4 2) "},
      {std::nullopt, Rotation{0, 5, 6}, " rotate(-0 5 6)"},
      {Scale2{1, 1}, Rotation{30, 1.5f, 2}, "scale(1 1) rotate(-30 1.5 2)"},
      {Scale2{1, 1}, Rotation{-30, 0, 0}, "scale(1 1) rotate(30 0 0)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(attr(set_circle_transform(Element("circle"), c.scale, c.rotation), "transform"),
              c.transform);
    EXPECT_EQ(attr(set_ellipse_transform(Element("ellipse"), c.scale, c.rotation), "transform"),
              c.transform);
  }
}

TEST(Shapes, PathData) {
  const PathCommand commands[] = {move_to(10, 20), line_to(30, 20), close_path()};
  EXPECT_EQ(attr(set_path_data(Element("path"), commands), "d"), "M10,20 L30,20 z");

  const PathCommand more[] = {{PathOp::Horizontal, true, {5}},
                              {PathOp::Arc, false, {1, 2, 0, 0, 1, 3, 4}},
                              quad_to(1, 2, 3, 4),
                              {PathOp::Close, true, {}}};
  // Relative Close stays "z", while relative Horizontal becomes "h".
  EXPECT_EQ(attr(set_path_data(Element("path"), more), "d"), "h5 A1,2,0,0,1,3,4 Q1,2,3,4 z");

  const PathCommand bad[] = {move_to(std::numeric_limits<float>::infinity(), 0)};
  // An infinite coordinate makes the path undrawable.
  EXPECT_FALSE(set_path_data(Element("path"), bad).drawable());
}

TEST(Shapes, StrokeTrio) {
  // Width 8 is written as "8px"; opacity 0.9f is written as "0.9".
  Element p = set_path_stroke(Element("path"), "#137BF1", 8, 0.9f);
  EXPECT_EQ(attr(p, "stroke"), "#137BF1");
  EXPECT_EQ(attr(p, "stroke-width"), "8px");
  EXPECT_EQ(attr(p, "stroke-opacity"), "0.9");
}

}  // namespace
}  // namespace plotforge::vector
