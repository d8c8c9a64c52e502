// SVG text to the geometry pipeline's buffers.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipelines/geometry.hpp"
#include "svg_reader.hpp"
#include "tessellator.hpp"

namespace plotforge::graphics {
namespace {

// Fills and strokes are both flattened to within this tolerance; curves are tessellated into
// straight segments that stray from the true curve by at most this much.
constexpr float kTolerance = 0.1f;
constexpr float kMiterLimit = 4.0f;

// Packs a plain paint as 0xRRGGBB00 and puts the opacity in the low byte, clamped to 0..1, scaled
// to 0..255 and truncated; a paint that is not plain takes fallback_rgb. Opacity 0.5 gives 127
// (127.5 truncated), so plain red at 0.5 is 0xff00007f.
std::uint32_t colour_of(const Paint& paint, float opacity, std::uint32_t fallback_rgb) {
  std::uint32_t rgb = paint.plain
                          ? (std::uint32_t{paint.red} << 24 | std::uint32_t{paint.green} << 16 |
                             std::uint32_t{paint.blue} << 8)
                          : fallback_rgb;
  float alpha = std::clamp(opacity, 0.0f, 1.0f) * 255.0f;
  return rgb | static_cast<std::uint32_t>(alpha);
}

// Appends a mesh, its vertices tagged with the primitive they belong to.
void append(GeometryBuffers& out, const Mesh& mesh, std::uint32_t prim) {
  // Mesh indices count from the mesh's own first vertex; adding the vertex count so far makes them
  // point into the shared list.
  auto base = static_cast<std::uint32_t>(out.vertices.size());
  for (Vec2 v : mesh.vertices) out.vertices.push_back({{v.x, v.y}, prim});
  for (std::uint32_t i : mesh.indices) out.indices.push_back(base + i);
}

bool same(const PathTransform& a, const Transform& t) {
  // Exact comparison; NaN never equals, so the first path always adds one.
  return a.m[0] == t.a && a.m[1] == t.b && a.m[2] == t.c && a.m[3] == t.d && a.m[4] == t.e &&
         a.m[5] == t.f;
}

}  // namespace

core::Expected<GeometryBuffers, GraphicsError> tessellate_svg(std::string_view text) {
  auto paths = read_svg(text);
  if (!paths) return core::fail(GraphicsError::svg(paths.error().message));
  GeometryBuffers out;
  PathTransform previous{{NAN, NAN, NAN, NAN, NAN, NAN}, {0, 0}};
  Mesh mesh;
  for (const SvgPath& path : *paths) {
    const Transform& t = path.transform;
    if (!same(previous, t)) {
      previous = {{t.a, t.b, t.c, t.d, t.e, t.f}, {0, 0}};
      out.transforms.push_back(previous);
    }
    // The last stored transform is this path's, and the fill and stroke primitives of one path
    // share it.
    const auto transform = static_cast<std::uint32_t>(out.transforms.size() - 1);
    if (path.fill) {
      // Each fill and each stroke gets its own primitive, fill first, so a path with both adds two
      // consecutive ids.
      auto prim = static_cast<std::uint32_t>(out.primitives.size());
      out.primitives.push_back(
          {transform, colour_of(path.fill->paint, path.fill->opacity, 0xffffff00u), {0, 0}});
      // The mesh is reused across paths; clearing it keeps earlier geometry out of this append.
      mesh.vertices.clear();
      mesh.indices.clear();
      // One failing fill aborts the whole document; nothing tessellated so far is returned.
      if (!tessellate_fill(path.data, FillRule::EvenOdd, kTolerance, mesh)) {
        return core::fail(GraphicsError::graphics("Error during tesselation!"));
      }
      append(out, mesh, prim);
    }
    if (path.stroke) {
      auto prim = static_cast<std::uint32_t>(out.primitives.size());
      out.primitives.push_back(
          {transform, colour_of(path.stroke->paint, path.stroke->opacity, 0), {0, 0}});
      mesh.vertices.clear();
      mesh.indices.clear();
      tessellate_stroke(
          path.data,
          {path.stroke->width, path.stroke->cap, path.stroke->join, kMiterLimit, kTolerance}, mesh);
      append(out, mesh, prim);
    }
  }
  return out;
}

}  // namespace plotforge::graphics
