/*
 * Tests filling and stroking by area. mesh_area adds up triangle areas, so any overlap is counted
 * twice, which lets the stroke cases tell a shared miter from overlapping quads. Every case also
 * checks that each index points into the vertex list.
 */
#include "tessellator.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace plotforge::graphics {
namespace {

// Sum of the triangles' areas; equal to the covered area when no two overlap.
double mesh_area(const Mesh& mesh) {
  double area = 0.0;
  for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
    Vec2 a = mesh.vertices[mesh.indices[i]], b = mesh.vertices[mesh.indices[i + 1]],
         c = mesh.vertices[mesh.indices[i + 2]];
    // Half the absolute cross product of two edges. For example (0,0), (4,0), (0,4) gives 16 × 0.5
    // = 8.
    area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) * 0.5;
  }
  return area;
}

// The two vertex orders wind in opposite directions, which the nested cases need for the non-zero
// rule.
PathData square(float x, float y, float side, bool clockwise = true) {
  PathData p;
  p.move_to({x, y});
  if (clockwise) {
    p.line_to({x + side, y});
    p.line_to({x + side, y + side});
    p.line_to({x, y + side});
  } else {
    p.line_to({x, y + side});
    p.line_to({x + side, y + side});
    p.line_to({x + side, y});
  }
  p.close();
  return p;
}

// Joining the vectors works because each square starts with a Move and its points follow its verbs
// in order.
PathData append(PathData a, const PathData& b) {
  a.verbs.insert(a.verbs.end(), b.verbs.begin(), b.verbs.end());
  a.points.insert(a.points.end(), b.points.begin(), b.points.end());
  return a;
}

TEST(TessellateFill, RulesDecideNestedAndCrossingAreas) {
  // With the same winding the inner 6×6 square has winding 2: even-odd leaves the ring 100 − 36 =
  // 64, and non-zero fills all 100.
  PathData nested_same = append(square(0, 0, 10), square(2, 2, 6));
  // Opposite winding gives the inner square a winding of 0, so even non-zero leaves a hole of 36.
  PathData nested_opposite = append(square(0, 0, 10), square(2, 2, 6, false));
  // Two triangles meeting at (5,5), each with base 10 and height 5, give 25 + 25 = 50.
  PathData bowtie;  // crosses itself at (5, 5)
  bowtie.move_to({0, 0});
  bowtie.line_to({10, 10});
  bowtie.line_to({10, 0});
  bowtie.line_to({0, 10});
  bowtie.close();
  struct Case {
    const char* name;
    PathData path;
    FillRule rule;
    double area;
  } cases[] = {
      {"square", square(0, 0, 10), FillRule::EvenOdd, 100.0},
      {"nested same direction, even-odd", nested_same, FillRule::EvenOdd, 64.0},
      {"nested same direction, non-zero", nested_same, FillRule::NonZero, 100.0},
      {"nested opposite direction, non-zero", nested_opposite, FillRule::NonZero, 64.0},
      {"bowtie", bowtie, FillRule::EvenOdd, 50.0},
      {"open sub-path closes implicitly",
       [] {
         PathData p;
         p.move_to({0, 0});
         p.line_to({4, 0});
         p.line_to({0, 4});
         // A right triangle with legs of 4 has area 8 once it is closed implicitly.
         return p;
       }(),
       FillRule::EvenOdd, 8.0},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    ASSERT_TRUE(tessellate_fill(c.path, c.rule, 0.1f, mesh)) << c.name;
    EXPECT_NEAR(mesh_area(mesh), c.area, 1e-3) << c.name;
    for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size()) << c.name;
  }
}

TEST(TessellateFill, NonFiniteCoordinatesFailAndLeaveTheMeshAlone) {
  Mesh mesh;
  // Starts from a non-empty mesh, so the rollback has to keep the earlier triangles rather than
  // clear everything.
  ASSERT_TRUE(tessellate_fill(square(0, 0, 1), FillRule::EvenOdd, 0.1f, mesh));
  const Mesh before = mesh;
  PathData bad = square(0, 0, 1);
  // Point 1 is the first line_to corner.
  bad.points[1].x = std::nanf("");
  EXPECT_FALSE(tessellate_fill(bad, FillRule::EvenOdd, 0.1f, mesh));
  EXPECT_EQ(mesh.vertices.size(), before.vertices.size());
  EXPECT_EQ(mesh.indices, before.indices);
}

TEST(TessellateFill, EmptyPathGivesNothing) {
  Mesh mesh;
  EXPECT_TRUE(tessellate_fill(PathData{}, FillRule::EvenOdd, 0.1f, mesh));
  EXPECT_TRUE(mesh.indices.empty());
}

TEST(Flatten, CubicStaysWithinTolerance) {
  // A quarter circle of radius 100 as the usual cubic.
  const float k = 0.5522847f * 100.0f;
  PathData p;
  p.move_to({100, 0});
  p.cubic_to({100, k}, {k, 100}, {0, 100});
  auto lines = flatten(p, 0.1f);
  ASSERT_EQ(lines.size(), 1u);
  const auto& pts = lines[0].points;
  // More than the two end points shows the cubic was actually subdivided.
  ASSERT_GT(pts.size(), 4u);
  for (std::size_t i = 0; i + 1 < pts.size(); ++i) {
    // The midpoint of each chord is its farthest point from the arc.
    Vec2 mid{(pts[i].x + pts[i + 1].x) * 0.5f, (pts[i].y + pts[i + 1].y) * 0.5f};
    // The 0.03 of slack allows for the cubic itself departing slightly from a true circle of
    // radius 100.
    EXPECT_LT(100.0f - std::hypot(mid.x, mid.y), 0.1f + 0.03f);
  }
}

TEST(Flatten, MovesAndClosesSplitSubPaths) {
  PathData p;
  p.move_to({0, 0});
  p.line_to({1, 0});
  p.move_to({5, 5});
  p.line_to({6, 5});
  p.close();
  p.line_to({9, 9});  // after a close, drawing restarts at the sub-path's start
  auto lines = flatten(p, 0.1f);
  // The sub-paths are {(0,0),(1,0)} (open), {(5,5),(6,5)} (closed), and a third that restarts at
  // (5,5) and runs to (9,9).
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_FALSE(lines[0].closed);
  EXPECT_TRUE(lines[1].closed);
  EXPECT_EQ(lines[2].points.front(), (Vec2{5, 5}));
}

TEST(TessellateStroke, AreaFollowsWidthCapsAndJoins) {
  PathData line;
  line.move_to({0, 0});
  line.line_to({10, 0});
  PathData corner;  // a right angle
  corner.move_to({0, 0});
  corner.line_to({10, 0});
  corner.line_to({10, 10});
  const double pi = std::numbers::pi;
  struct Case {
    const char* name;
    PathData path;
    StrokeOptions options;
    double area;
    double tolerance;
  } cases[] = {
      {"butt", line, {2, LineCap::Butt, LineJoin::Miter, 4, 0.1f}, 20.0, 1e-4},
      {"square cap", line, {2, LineCap::Square, LineJoin::Miter, 4, 0.1f}, 24.0, 1e-4},
      // Arcs are flattened within 0.1 px, so a fan can fall short of the
      // disc by at most its arc length times that tolerance.
      {"round cap", line, {2, LineCap::Round, LineJoin::Miter, 4, 0.1f}, 20.0 + pi, 2 * pi * 0.1},
      // Miter: the corner's outer square is covered once, no overlap.
      {"miter corner", corner, {2, LineCap::Butt, LineJoin::Miter, 4, 0.1f}, 40.0, 1e-3},
      // Bevel: two quads overlapping in the inner square plus the bevel triangle.
      {"bevel corner", corner, {2, LineCap::Butt, LineJoin::Bevel, 4, 0.1f}, 40.0 + 0.5, 1e-3},
      // Miter beyond its limit falls back to a bevel.
      {"miter over limit", corner, {2, LineCap::Butt, LineJoin::Miter, 1, 0.1f}, 40.5, 1e-3},
      {"round corner",
       corner,
       {2, LineCap::Butt, LineJoin::Round, 4, 0.1f},
       40.0 + pi / 4,
       pi / 2 * 0.1},
      {"closed rectangle",
       square(0, 0, 10),
       {2, LineCap::Butt, LineJoin::Miter, 4, 0.1f},
       144.0 - 64.0,
       1e-3},
      {"zero width", line, {0, LineCap::Round, LineJoin::Miter, 4, 0.1f}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    Mesh mesh;
    tessellate_stroke(c.path, c.options, mesh);
    EXPECT_NEAR(mesh_area(mesh), c.area, c.tolerance) << c.name;
    for (std::uint32_t i : mesh.indices) ASSERT_LT(i, mesh.vertices.size()) << c.name;
  }
}

TEST(TessellateStroke, CircleOutlineHasNoOverlap) {
  // A flattened circle turns gently everywhere, so the strip covers the ring
  // exactly once: translucent strokes then blend evenly.
  PathData circle;
  const float r = 50.0f, k = 0.5522847f * r;
  circle.move_to({r, 0});
  circle.cubic_to({r, k}, {k, r}, {0, r});
  circle.cubic_to({-k, r}, {-r, k}, {-r, 0});
  circle.cubic_to({-r, -k}, {-k, -r}, {0, -r});
  circle.cubic_to({k, -r}, {r, -k}, {r, 0});
  circle.close();
  Mesh mesh;
  tessellate_stroke(circle, {4, LineCap::Butt, LineJoin::Round, 4, 0.1f}, mesh);
  // Width 4 gives radii 52 and 48. A 1% margin covers the polygon chords and the cubic's error.
  double ring = std::numbers::pi * (52.0 * 52.0 - 48.0 * 48.0);
  EXPECT_NEAR(mesh_area(mesh), ring, ring * 0.01);
}

TEST(TessellateStroke, SinglePointDrawsOnlyWithCaps) {
  PathData dot;
  dot.move_to({3, 3});
  // The repeated point is dropped as a duplicate, so the stroker sees one point and draws a dot.
  dot.line_to({3, 3});
  Mesh butt, square_cap, round_cap;
  tessellate_stroke(dot, {2, LineCap::Butt}, butt);
  tessellate_stroke(dot, {2, LineCap::Square}, square_cap);
  tessellate_stroke(dot, {2, LineCap::Round}, round_cap);
  EXPECT_TRUE(butt.indices.empty());
  // A square cap gives a 2×2 square, and a round cap a disc of radius 1.
  EXPECT_NEAR(mesh_area(square_cap), 4.0, 1e-5);
  EXPECT_NEAR(mesh_area(round_cap), std::numbers::pi, 2 * std::numbers::pi * 0.1);
}

}  // namespace
}  // namespace plotforge::graphics
