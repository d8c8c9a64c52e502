/*
 * GoogleTest cases for read_svg, parse_path_data and parse_transform. read_ok turns a read error
 * into a test failure carrying the message. expect_transform compares matrices with tolerances,
 * and each test traces a small document or string to exact expected values.
 */
#include "svg_reader.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plotforge::graphics {
namespace {

// On failure it returns an empty vector, so the following ASSERT_EQ on size stops the test instead
// of indexing past the end.
std::vector<SvgPath> read_ok(std::string_view text) {
  auto r = read_svg(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? *r : std::vector<SvgPath>{};
}

// Translations get a looser tolerance because their magnitudes are larger than the linear terms'.
void expect_transform(const Transform& t, const Transform& want) {
  EXPECT_NEAR(t.a, want.a, 1e-5);
  EXPECT_NEAR(t.b, want.b, 1e-5);
  EXPECT_NEAR(t.c, want.c, 1e-5);
  EXPECT_NEAR(t.d, want.d, 1e-5);
  EXPECT_NEAR(t.e, want.e, 1e-4);
  EXPECT_NEAR(t.f, want.f, 1e-4);
}

TEST(ReadSvg, RectWithFillAndStroke) {
  auto paths = read_ok(
      R"x(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 50" transform="translate(0,0)">)x"
      R"x(<rect fill="#ff0000" fill-opacity="0.5" height="10" stroke="black" stroke-opacity="1" )x"
      R"x(stroke-width="2px" width="20" x="1" y="2"/></svg>)x");
  ASSERT_EQ(paths.size(), 1u);
  const SvgPath& p = paths[0];
  ASSERT_TRUE(p.fill && p.stroke);
  EXPECT_EQ(p.fill->paint.red, 255);
  EXPECT_FLOAT_EQ(p.fill->opacity, 0.5f);
  EXPECT_FLOAT_EQ(p.stroke->width, 2.0f);
  EXPECT_EQ(p.stroke->cap, LineCap::Butt);
  EXPECT_EQ(p.stroke->join, LineJoin::Miter);
  // With no rx or ry the rectangle has four corner points; points[2] is (x + w, y + h) = (21, 12).
  ASSERT_EQ(p.data.points.size(), 4u);
  EXPECT_EQ(p.data.points[0], (Vec2{1, 2}));
  EXPECT_EQ(p.data.points[2], (Vec2{21, 12}));
  EXPECT_EQ(p.data.verbs.back(), Verb::Close);
}

// Trace: the first rect inherits a red fill and a blue stroke of width 3. The second sets fill
// none and stroke none through style, so it paints nothing. The third's style fill and 25% opacity
// override its fill attribute. The display="none" group and the text element are skipped. The last
// rect's url() paints read as non-plain.
TEST(ReadSvg, StylesInheritAndStyleAttributeWins) {
  auto paths =
      read_ok(R"x(<svg viewBox="0 0 10 10"><g fill="red" stroke="blue" stroke-width="3">)x"
              R"x(<rect width="1" height="1"/>)x"
              R"x(<rect width="1" height="1" fill="none" style="stroke: none"/>)x"
              R"x(<rect width="1" height="1" fill="blue" style="fill:#00ff00;fill-opacity:25%"/>)x"
              R"x(<g display="none"><rect width="1" height="1"/></g>)x"
              R"x(<text x="1">label</text></g>)x"
              R"x(<rect width="1" height="1" fill="url(#gradient)" stroke="url(#g2)"/></svg>)x");
  ASSERT_EQ(paths.size(), 3u);  // the second rect paints nothing
  EXPECT_EQ(paths[0].fill->paint.red, 255);
  EXPECT_EQ(paths[0].stroke->paint.blue, 255);
  EXPECT_FLOAT_EQ(paths[0].stroke->width, 3.0f);
  EXPECT_EQ(paths[1].fill->paint.green, 255);
  EXPECT_FLOAT_EQ(paths[1].fill->opacity, 0.25f);
  EXPECT_FALSE(paths[2].fill->paint.plain);
  EXPECT_FALSE(paths[2].stroke->paint.plain);
}

// The root has no width or height, so the view box adds nothing. The rect gets translate(82,2)
// then translate(82,0) and rotate(90), giving e = 164. The circle's scale(4) with a zero rotation
// gives {4,0,0,4,82,2}.
TEST(ReadSvg, TransformsComposeFromTheRoot) {
  auto paths =
      read_ok(R"x(<svg viewBox="0 0 100 100" transform="translate(82,2)">)x"
              R"x(<g transform="translate(82,0) rotate(90)"><rect width="2" height="6"/></g>)x"
              R"x(<circle cx="10" cy="20" r="6" fill="" stroke="#137BF1" stroke-width="8px" )x"
              R"x(transform="scale(4 4) rotate(-0 10 20)"/></svg>)x");
  ASSERT_EQ(paths.size(), 2u);
  expect_transform(paths[0].transform, {0, 1, -1, 0, 164, 2});
  expect_transform(paths[1].transform, {4, 0, 0, 4, 82, 2});
  EXPECT_EQ(paths[1].stroke->paint.red, 0x13);
}

TEST(ReadSvg, ViewBoxMapsOntoGivenSize) {
  auto paths = read_ok(
      R"x(<svg width="200" height="100" viewBox="0 0 100 100"><rect width="1" height="1"/></svg>)x");
  ASSERT_EQ(paths.size(), 1u);
  // k = 1 and the 100-wide view box is centred in 200, so tx = 50.
  expect_transform(paths[0].transform, {1, 0, 0, 1, 50, 0});
}

TEST(ReadSvg, ShapesBecomePaths) {
  auto paths = read_ok(
      R"x(<svg viewBox="0 0 10 10"><ellipse cx="5" cy="5" rx="2" ry="1"/>)x"
      R"x(<polygon points="10,20 30,40 50,20 "/><polyline points="1,1 2,2" stroke="black"/>)x"
      R"x(<line x1="0" y1="0" x2="5" y2="5" stroke="black"/><circle r="0"/><rect width="0" height="5"/>)x"
      R"x(<path d="M10,256 L10,20 M256,20 L10,20"/></svg>)x");
  // The circle with r 0 and the zero-width rect are dropped, leaving five of seven shapes.
  ASSERT_EQ(paths.size(), 5u);
  EXPECT_EQ(paths[0].data.verbs.size(), 6u);  // move, four cubics, close
  EXPECT_EQ(paths[1].data.verbs.back(), Verb::Close);
  // Three polygon points and a close; the trailing space in points adds none.
  EXPECT_EQ(paths[1].data.points.size(), 3u);
  EXPECT_NE(paths[2].data.verbs.back(), Verb::Close);
  EXPECT_FALSE(paths[3].fill.has_value());  // a line has no interior
  // Two subpaths stay separate moves in one path.
  EXPECT_EQ(paths[4].data.verbs,
            (std::vector<Verb>{Verb::Move, Verb::Line, Verb::Move, Verb::Line}));
}

TEST(ParsePathData, CommandsAndRelativeForms) {
  struct Case {
    const char* d;
    std::vector<Verb> verbs;
    Vec2 last;
  } cases[] = {
      {"M10,20 L30,20 z", {Verb::Move, Verb::Line, Verb::Close}, {30, 20}},
      {"m1 1 2 0 0 2", {Verb::Move, Verb::Line, Verb::Line}, {3, 3}},
      {"M0 0 H5 V-5 h-1 v1", {Verb::Move, Verb::Line, Verb::Line, Verb::Line, Verb::Line}, {4, -4}},
      {"M0,0 Q5,-5,10,0 T20,0", {Verb::Move, Verb::Cubic, Verb::Cubic}, {20, 0}},
      {"M0 0 C1 1 2 1 3 0 S5 -1 6 0", {Verb::Move, Verb::Cubic, Verb::Cubic}, {6, 0}},
      {"M0 0 A5 5 0 0 1 10 0", {Verb::Move, Verb::Cubic, Verb::Cubic}, {10, 0}},
      {"M0 0 a5 5 0 1010 0", {Verb::Move, Verb::Cubic, Verb::Cubic}, {10, 0}},
      {"M0 0 L5 5 X 9 9", {Verb::Move, Verb::Line}, {5, 5}},  // stops at the error
      {"M1e1-2L.5.5", {Verb::Move, Verb::Line}, {0.5f, 0.5f}},
      {"", {}, {}},
  };
  for (const Case& c : cases) {
    PathData p = parse_path_data(c.d);
    EXPECT_EQ(p.verbs, c.verbs) << c.d;
    // The empty input has no points, so its last point is not checked.
    if (!p.points.empty()) {
      EXPECT_NEAR(p.points.back().x, c.last.x, 1e-4) << c.d;
      EXPECT_NEAR(p.points.back().y, c.last.y, 1e-4) << c.d;
    }
  }
}

TEST(ParsePathData, ArcPassesThroughItsExtreme) {
  // A half circle of radius 5 from (0,0) to (10,0) sweeping through (5,-5) or (5,5).
  PathData p = parse_path_data("M0 0 A5 5 0 0 1 10 0");
  auto lines = flatten(p, 0.01f);
  float min_y = 0, max_y = 0;
  for (Vec2 v : lines[0].points) {
    min_y = std::min(min_y, v.y);
    max_y = std::max(max_y, v.y);
    // Every flattened point lies within 0.02 of the circle centred at (5,0) with radius 5.
    EXPECT_NEAR(std::hypot(v.x - 5, v.y), 5.0, 0.02);
  }
  // The extreme y reaches 5 on whichever side the sweep goes.
  EXPECT_NEAR(std::max(-min_y, max_y), 5.0f, 0.02);
}

TEST(ParseTransform, Functions) {
  // rotate takes one or three numbers, so two fail; an unclosed list fails too.
  EXPECT_FALSE(parse_transform("rotate(1,2)").has_value());
  EXPECT_FALSE(parse_transform("translate(1").has_value());
  expect_transform(*parse_transform("matrix(1 2 3 4 5 6)"), {1, 2, 3, 4, 5, 6});
  // translate applies first and scale after, so the offset doubles to (2,2).
  expect_transform(*parse_transform("scale(2) translate(1,1)"), {2, 0, 0, 2, 2, 2});
  // Rotation by 180 about (5,5) maps the origin to (10,10); leading spaces are allowed.
  expect_transform(*parse_transform(" rotate(180 5 5)"), {-1, 0, 0, -1, 10, 10});
  expect_transform(*parse_transform(""), {});
}

TEST(ReadSvg, Errors) {
  // Empty text and an unclosed rect are not well-formed XML; an html root is rejected by name.
  EXPECT_FALSE(read_svg("").has_value());
  EXPECT_FALSE(read_svg("<svg><rect></svg>").has_value());
  auto not_svg = read_svg("<html/>");
  ASSERT_FALSE(not_svg.has_value());
  EXPECT_EQ(not_svg.error().message, "the root element is not an svg element");
}

}  // namespace
}  // namespace plotforge::graphics
