/*
 * Builds paths from verbs and points, flattens them into polylines, and fills the polylines
 * through the GLU tessellator. flatten reads verbs and points in step, moving a point cursor on by
 * one for Move and Line and by three for Cubic, and emits a Polyline at each Move, at each Close
 * and at the end. tessellate_fill appends every flattened point to the Mesh as a vertex and passes
 * that vertex's index through GLU as its user data. The callbacks collect indices three at a time
 * and append a vertex for each intersection GLU creates. After a failure the mesh is cut back to
 * its earlier sizes.
 */
#include "tessellator.hpp"

#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace plotforge::graphics {

void PathData::move_to(Vec2 p) {
  verbs.push_back(Verb::Move);
  points.push_back(p);
}

void PathData::line_to(Vec2 p) {
  verbs.push_back(Verb::Line);
  points.push_back(p);
}

void PathData::cubic_to(Vec2 c1, Vec2 c2, Vec2 p) {
  verbs.push_back(Verb::Cubic);
  points.push_back(c1);
  points.push_back(c2);
  points.push_back(p);
}

void PathData::quad_to(Vec2 c, Vec2 p) {
  // The cubic through the same end points with control points 2/3 of the way
  // towards the quadratic's control point traces the same curve.
  Vec2 from = points.empty() ? Vec2{} : points.back();
  // The start is the last stored point, or the origin on an empty path. With from (0,0), c (3,0)
  // and p (3,3), c1 is (2,0) and c2 is (3,1).
  Vec2 c1{from.x + (c.x - from.x) * (2.0f / 3.0f), from.y + (c.y - from.y) * (2.0f / 3.0f)};
  Vec2 c2{p.x + (c.x - p.x) * (2.0f / 3.0f), p.y + (c.y - p.y) * (2.0f / 3.0f)};
  cubic_to(c1, c2, p);
}

void PathData::close() { verbs.push_back(Verb::Close); }

namespace {

// Segments enough for a cubic to stay within `tolerance` of its chords: the
// flattening error of n uniform steps is bounded by 3/4 of the largest second
// difference of the control polygon over n squared.
int cubic_segments(Vec2 p0, Vec2 p1, Vec2 p2, Vec2 p3, float tolerance) {
  // Second differences of the control polygon, which are zero for evenly spaced collinear points,
  // so a straight cubic gets one segment.
  float ax = p0.x - 2.0f * p1.x + p2.x, ay = p0.y - 2.0f * p1.y + p2.y;
  float bx = p1.x - 2.0f * p2.x + p3.x, by = p1.y - 2.0f * p2.y + p3.y;
  float dd = std::max(std::sqrt(ax * ax + ay * ay), std::sqrt(bx * bx + by * by));
  // Example: dd 100 at tolerance 0.1 gives sqrt(750) ≈ 27.4, so 28 segments. The tolerance floor
  // of 1e-4 keeps a zero tolerance from dividing by zero.
  float n = std::ceil(std::sqrt(0.75f * dd / std::max(tolerance, 1e-4f)));
  // The negated test also catches NaN from non-finite points, as well as n of 0.
  if (!(n >= 1.0f)) return 1;
  // Capped at 1024 segments, so a huge curve or a tiny tolerance cannot blow up the point count.
  return static_cast<int>(std::min(n, 1024.0f));
}

}  // namespace

std::vector<Polyline> flatten(const PathData& path, float tolerance) {
  std::vector<Polyline> out;
  Polyline current;
  Vec2 start{};
  // Cursor into path.points, which assumes the points follow the verbs' counts exactly.
  std::size_t at = 0;
  auto finish = [&](bool closed) {
    if (!current.points.empty()) {
      current.closed = closed;
      out.push_back(std::move(current));
    }
    // Resets current after it is moved out, so the next sub-path starts empty.
    current = Polyline{};
  };
  for (Verb verb : path.verbs) {
    switch (verb) {
      case Verb::Move:
        finish(false);
        start = path.points[at++];
        current.points.push_back(start);
        break;
      case Verb::Line:
        // A Line with no open sub-path starts from `start`: the origin at first, or the closed
        // sub-path's first point after a Close.
        if (current.points.empty()) current.points.push_back(start);
        current.points.push_back(path.points[at++]);
        break;
      case Verb::Cubic: {
        if (current.points.empty()) current.points.push_back(start);
        // The curve begins at the last emitted point, not at a stored point.
        Vec2 p0 = current.points.back();
        Vec2 p1 = path.points[at], p2 = path.points[at + 1], p3 = path.points[at + 2];
        at += 3;
        int n = cubic_segments(p0, p1, p2, p3, tolerance);
        // Only the interior samples are computed. The end point is pushed exactly, so the next
        // segment starts on p3 without rounding drift.
        for (int i = 1; i < n; ++i) {
          float t = static_cast<float>(i) / static_cast<float>(n), u = 1.0f - t;
          float a = u * u * u, b = 3.0f * u * u * t, c = 3.0f * u * t * t, d = t * t * t;
          current.points.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x,
                                    a * p0.y + b * p1.y + c * p2.y + d * p3.y});
        }
        current.points.push_back(p3);
        break;
      }
      case Verb::Close:
        if (!current.points.empty()) {
          // Read before finish moves current away.
          Vec2 first = current.points.front();
          finish(true);
          // Drawing after a close continues from the sub-path's start.
          start = first;
        }
        break;
    }
  }
  // Emits a trailing open sub-path. An empty one is dropped by finish.
  finish(false);
  return out;
}

namespace {

// Shared with every callback through the polygon data pointer given to gluTessBeginPolygon.
struct FillState {
  Mesh* mesh;
  std::vector<std::array<GLdouble, 3>> coords;  // reserved up front: GLU keeps pointers
  // Indices of the triangle being received, with count saying how many are filled.
  std::uint32_t pending[3] = {0, 0, 0};
  int count = 0;
  bool failed = false;
};

using Callback = void(GLAPIENTRY*)();

// Each primitive starts a fresh triangle.
void GLAPIENTRY on_begin(GLenum, void* data) { static_cast<FillState*>(data)->count = 0; }

void GLAPIENTRY on_vertex(void* vertex, void* data) {
  auto* state = static_cast<FillState*>(data);
  // The vertex data is the mesh index that tessellate_fill or on_combine stored as a pointer.
  state->pending[state->count++] =
      static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(vertex));
  if (state->count == 3) {
    state->mesh->indices.insert(state->mesh->indices.end(), state->pending, state->pending + 3);
    state->count = 0;
  }
}

// Registering an edge-flag callback makes GLU emit plain triangles only (no
// fans or strips), which is what the index list wants.
void GLAPIENTRY on_edge_flag(GLboolean, void*) {}

// GLU calls this where edges cross or vertices coincide. Vertices carry only a position, so the
// neighbours and weights are not needed.
void GLAPIENTRY on_combine(GLdouble coords[3], void* neighbours[4], GLfloat weights[4], void** out,
                           void* data) {
  (void)neighbours;
  (void)weights;
  auto* state = static_cast<FillState*>(data);
  auto index = static_cast<std::uint32_t>(state->mesh->vertices.size());
  state->mesh->vertices.push_back({static_cast<float>(coords[0]), static_cast<float>(coords[1])});
  *out = reinterpret_cast<void*>(static_cast<std::uintptr_t>(index));
}

// Only sets a flag; the rollback happens after gluTessEndPolygon.
void GLAPIENTRY on_error(GLenum, void* data) { static_cast<FillState*>(data)->failed = true; }

}  // namespace

bool tessellate_fill(const PathData& path, FillRule rule, float tolerance, Mesh& out) {
  std::vector<Polyline> lines = flatten(path, tolerance);
  std::size_t total = 0;
  for (const Polyline& line : lines) {
    for (Vec2 p : line.points) {
      // GLU refuses coordinates beyond 1e150 itself; non-finite ones it would
      // silently mangle.
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return false;
    }
    // The point total sizes the coords reservation below.
    total += line.points.size();
  }
  // An empty path, or one with only Close verbs, succeeds and appends nothing.
  if (total == 0) return true;

  GLUtesselator* tess = gluNewTess();
  if (tess == nullptr) return false;
  FillState state{&out, {}, {}, 0, false};
  // Reserving keeps the push_back below from reallocating, so the addresses already given to GLU
  // stay valid.
  state.coords.reserve(total);
  // Sizes recorded for rollback; combine vertices are appended too, so both vectors must be cut
  // back.
  const std::size_t vertices_before = out.vertices.size();
  const std::size_t indices_before = out.indices.size();

  gluTessCallback(tess, GLU_TESS_BEGIN_DATA, reinterpret_cast<Callback>(on_begin));
  gluTessCallback(tess, GLU_TESS_VERTEX_DATA, reinterpret_cast<Callback>(on_vertex));
  gluTessCallback(tess, GLU_TESS_EDGE_FLAG_DATA, reinterpret_cast<Callback>(on_edge_flag));
  gluTessCallback(tess, GLU_TESS_COMBINE_DATA, reinterpret_cast<Callback>(on_combine));
  gluTessCallback(tess, GLU_TESS_ERROR_DATA, reinterpret_cast<Callback>(on_error));
  // EvenOdd maps to GLU's odd winding; everything else is non-zero.
  gluTessProperty(tess, GLU_TESS_WINDING_RULE,
                  rule == FillRule::EvenOdd ? GLU_TESS_WINDING_ODD : GLU_TESS_WINDING_NONZERO);
  // A fixed +z normal stops GLU deriving one from the contours, so the winding signs do not depend
  // on the orientation of the first contour.
  gluTessNormal(tess, 0.0, 0.0, 1.0);

  gluTessBeginPolygon(tess, &state);
  for (const Polyline& line : lines) {
    gluTessBeginContour(tess);
    for (Vec2 p : line.points) {
      // The index equals the vertex's position in out.vertices, because each push_back here
      // follows it directly.
      auto index = static_cast<std::uint32_t>(out.vertices.size());
      out.vertices.push_back(p);
      state.coords.push_back({p.x, p.y, 0.0});
      gluTessVertex(tess, state.coords.back().data(),
                    reinterpret_cast<void*>(static_cast<std::uintptr_t>(index)));
    }
    gluTessEndContour(tess);
  }
  gluTessEndPolygon(tess);
  gluDeleteTess(tess);

  // A leftover count means GLU ended with an unfinished triangle, which is treated as a failure
  // like an error.
  if (state.failed || state.count != 0) {
    out.vertices.resize(vertices_before);
    out.indices.resize(indices_before);
    return false;
  }
  return true;
}

}  // namespace plotforge::graphics
