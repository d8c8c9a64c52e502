// Reads the SVG text of our vector layers back into drawable paths: styles and
// inherited presentation attributes resolved, every shape turned into a path,
// every path with the full transform from its user units to the document's.
//
//   auto paths = read_svg(text);
//   if (!paths) ... paths.error().message ...
//   for (const SvgPath& p : *paths) ... p.transform, p.data, p.fill, p.stroke ...
//
// It covers what SVG documents of graphs and charts use: svg, g, rect, circle,
// ellipse, line, polyline, polygon and path; presentation attributes and the
// style attribute; the transform functions; and the view box of the root.
// Text, images, gradients' stops, clipping, masks, filters and CSS style sheets
// are not drawn: text and images produce no path, and a paint that refers to a
// gradient or pattern reads as a non-plain paint.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <core/expected.hpp>

#include "tessellator.hpp"

namespace plotforge::graphics {

// (x, y) maps to (a·x + c·y + e, b·x + d·y + f).
struct Transform {
  float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f, e = 0.0f, f = 0.0f;
  friend bool operator==(const Transform&, const Transform&) = default;
};

// `lhs` applied after `rhs`.
[[nodiscard]] Transform multiply(const Transform& lhs, const Transform& rhs);

struct Paint {
  bool plain = true;  // false for url(...) references (gradients, patterns)
  std::uint8_t red = 0, green = 0, blue = 0;
};

struct SvgFill {
  Paint paint;
  float opacity = 1.0f;  // fill-opacity times the colour's own alpha
  FillRule rule = FillRule::NonZero;
};

struct SvgStroke {
  Paint paint;
  float opacity = 1.0f;
  float width = 1.0f;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 4.0f;
};

struct SvgPath {
  Transform transform;
  PathData data;
  std::optional<SvgFill> fill;
  std::optional<SvgStroke> stroke;
};

struct SvgError {
  std::string message;
};

// The paths of the document in document order (parents before children).
// Paths with neither fill nor stroke, empty shapes and elements with a
// non-finite or collapsing transform are dropped, as they draw nothing.
// Errors: SvgError when the text is not well-formed XML or its root is not
// an "svg" element.
[[nodiscard]] core::Expected<std::vector<SvgPath>, SvgError> read_svg(std::string_view text);

// The path data grammar ("d"); drawing stops at the first error, as SVG asks.
[[nodiscard]] PathData parse_path_data(std::string_view d);

// The transform attribute grammar; none when it does not parse.
[[nodiscard]] std::optional<Transform> parse_transform(std::string_view text);

}  // namespace plotforge::graphics
