// Paths into triangles: fills through the GLU tessellator, strokes through our
// own stroker. Everything here is plain CPU code that appends to a Mesh; nothing
// is uploaded.
//
//   PathData path;  path.move_to({0, 0}); path.line_to({10, 0}); ...
//   Mesh mesh;
//   if (!tessellate_fill(path, FillRule::EvenOdd, 0.1f, mesh)) ...  // unusable fill
//   tessellate_stroke(path, StrokeOptions{...}, mesh);
#pragma once

#include <cstdint>
#include <vector>

namespace plotforge::graphics {

struct Vec2 {
  float x = 0.0f;
  float y = 0.0f;
  friend bool operator==(const Vec2&, const Vec2&) = default;
};

enum class Verb : std::uint8_t {
  Move,   // one point
  Line,   // one point
  Cubic,  // two control points, then the end point
  Close,  // no point
};

// A path as verbs and their points, in user units.
struct PathData {
  std::vector<Verb> verbs;
  std::vector<Vec2> points;

  void move_to(Vec2 p);
  void line_to(Vec2 p);
  void cubic_to(Vec2 c1, Vec2 c2, Vec2 p);
  // A quadratic curve, kept as the equivalent cubic.
  void quad_to(Vec2 c, Vec2 p);
  void close();
  bool empty() const { return verbs.empty(); }
};

// One flattened sub-path.
struct Polyline {
  std::vector<Vec2> points;
  bool closed = false;
};

// Sub-paths with every curve replaced by line segments that stay within
// `tolerance` of the curve. A move ends an open sub-path; a close closes it.
[[nodiscard]] std::vector<Polyline> flatten(const PathData& path, float tolerance);

struct Mesh {
  std::vector<Vec2> vertices;
  std::vector<std::uint32_t> indices;  // three per triangle, into `vertices`
};

enum class FillRule : std::uint8_t { NonZero, EvenOdd };

// Appends the triangles covering the path's interior under `rule`; sub-paths
// are closed implicitly and self-intersections are split. Returns false when
// the tessellator gives up (non-finite or huge coordinates, or its own error);
// the mesh is then left as it was.
[[nodiscard]] bool tessellate_fill(const PathData& path, FillRule rule, float tolerance, Mesh& out);

enum class LineCap : std::uint8_t { Butt, Round, Square };
enum class LineJoin : std::uint8_t { Miter, Round, Bevel };

struct StrokeOptions {
  float width = 1.0f;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 4.0f;
  float tolerance = 0.1f;
};

// Appends the triangles of the path's outline drawn with `options`. A stroke
// of width 0 or less, or with non-finite points, appends nothing for the
// affected sub-path.
void tessellate_stroke(const PathData& path, const StrokeOptions& options, Mesh& out);

}  // namespace plotforge::graphics
