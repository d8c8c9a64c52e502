/*
 * Draws gate outlines and a point marker as SVG elements in plot pixels. gate_element lower-cases
 * the gate type, then builds a path, polygon, rect or ellipse from the gate's vertices or bounds,
 * scaled by the frame's bin factors. Each outline is a black stroke of width equal to the frame
 * scale, with no visible fill. Quad gates read their coordinates through anchor_points. An unknown
 * gate type gives no element.
 */
#include <string>
#include <string_view>
#include <vector>

#include <core/unicode_case.hpp>

#include "graph/plot_frame.hpp"
#include "vector/shapes.hpp"

namespace plotforge::vector::detail {
namespace {

using core::Gate;

Element outline(Element element, float s) {
  element = set_stroke(std::move(element), "black", s, 1.0f);
  element.set("fill", "");
  element.set_number("fill-opacity", 0.0f);
  return element;
}

Element path(const std::vector<PathCommand>& commands, float s) {
  return outline(set_path_data(Element("path"), commands), s);
}

// Vertex i in plot pixels: its x times bin_x, its y times bin_y.
std::pair<float, float> scaled(const Gate& gate, std::size_t i, const PlotFrame& f) {
  return {gate.vertices[i][0] * f.bin_x, gate.vertices[i][1] * f.bin_y};
}

}  // namespace

// Six coordinates taken from the first five vertices: vertex 0's y and x, vertex 1's x, vertex 2's
// y, vertex 3's x, vertex 4's y. An index past the last vertex reads vertex 0, and a gate without
// vertices gets the frame centre in every slot.
std::array<float, 6> anchor_points(const Gate& gate, const PlotFrame& f) {
  if (gate.vertices.empty()) {
    float x = f.width * 0.5f;
    float y = f.height * 0.5f;
    return {y, x, x, y, x, y};
  }
  auto vertex = [&](std::size_t i) { return scaled(gate, i < gate.vertices.size() ? i : 0, f); };
  return {vertex(0).second, vertex(0).first, vertex(1).first,
          vertex(2).second, vertex(3).first, vertex(4).second};
}

std::optional<Element> gate_element(const Gate& gate, const PlotFrame& f) {
  const std::string name = core::unicode_lower(gate.ty);
  const float s = f.scale;
  const float W = f.width;
  const float H = f.height;
  const float five = 5.0f * s;

  if (name == "quad" || name == "spiderquad") {
    // Quad draws four separate segments, from the bottom, right, top and left edges inward;
    // spiderquad joins the bottom and right edges, and the top and left ones, through (p1, p0).
    auto [p0, p1, p2, p3, p4, p5] = anchor_points(gate, f);
    if (name == "quad") {
      return path({move_to(p2, H), line_to(p2, p0), move_to(W, p3), line_to(p1, p3), move_to(p4, 0),
                   line_to(p4, p0), move_to(0, p5), line_to(p1, p5)},
                  s);
    }
    return path({move_to(p2, H), line_to(p1, p0), line_to(W, p3), move_to(p4, 0), line_to(p1, p0),
                 line_to(0, p5)},
                s);
  }
  if (name == "range") {
    core::PointBounds b = gate.bounds(core::PointFactors{f.bin_x, f.bin_y});
    auto [xmin, xmax] = b.first_range;
    float ymin = b.second_range.first;
    // A horizontal line at ymin from xmin to xmax, with a 10s-tall bar at each end (ymin ± 5s).
    return path({move_to(xmin, ymin - five), line_to(xmin, five + ymin), move_to(xmin, ymin),
                 line_to(xmax, ymin), move_to(xmax, ymin - five), line_to(xmax, five + ymin)},
                s);
  }
  if (name == "bisector") {
    core::PointBounds b = gate.bounds(core::PointFactors{f.bin_x, f.bin_y});
    auto [xc, yc] = b.centre;
    // Two levels 6s either side of the centre y: a bar-ended line from the left edge to xc at a,
    // and another from xc to the right edge at c.
    float a = 6.0f * s + yc;
    float c = yc - 6.0f * s;
    return path(
        {move_to(0, a - five), line_to(0, five + a), move_to(0, a), line_to(xc, a),
         move_to(xc, a - five), line_to(xc, five + a), move_to(xc, c - five), line_to(xc, five + c),
         move_to(xc, c), line_to(W, c), move_to(W, c - five), line_to(W, five + c)},
        s);
  }
  if (name == "curlyquad") {
    auto [cx, cy] = gate.vertices.empty() ? std::pair<float, float>{0, 0} : scaled(gate, 0, f);
    const float k = 0.256f;
    // (k / W) * (W * W) is k * W up to rounding, e.g. 128 for a 500-pixel plot; kh is likewise k *
    // H.
    float kw = (k / W) * (W * W);
    float kh = (k / H) * (H * H);
    // From the vertex: a line to the bottom edge and one to x 0. Then come two quadratic curves.
    // The first rises H above the vertex and ends kw to its right. The second runs W to the right
    // and rises kh.
    return path({move_to(cx, H), line_to(cx, cy), line_to(0, cy), move_to(cx, cy),
                 quad_to(cx, cy - H * 0.5f, kw + cx, cy - H), move_to(cx, cy),
                 quad_to(W * 0.5f + cx, cy, cx + W, cy - kh)},
                s);
  }
  if (name == "polygon") {
    std::vector<std::pair<float, float>> points;
    points.reserve(gate.vertices.size());
    // Vertices are used in their stored order; the polygon element closes the outline itself.
    for (std::size_t i = 0; i < gate.vertices.size(); ++i) points.push_back(scaled(gate, i, f));
    return outline(set_polygon_points(Element("polygon"), points), s);
  }
  if (name == "rectangle") {
    core::PointBounds b = gate.bounds(core::PointFactors{f.bin_x, f.bin_y});
    auto [xmin, xmax] = b.first_range;
    auto [ymin, ymax] = b.second_range;
    // These bounds are already in plot pixels, so the rect needs no transform.
    Element rect =
        set_rect_size(set_rect_position(new_rect(), xmin, ymin), xmax - xmin, ymax - ymin);
    return outline(std::move(rect), s);
  }
  if (name == "ellipse") {
    // Drawn in bin units, turned about its centre and then scaled to plot pixels.
    core::PointBounds b = gate.bounds();
    auto [cx, cy] = b.centre;
    Element ellipse("ellipse");
    ellipse.set_number("cx", cx).set_number("cy", cy);
    ellipse.set_number("rx", b.half_extent.first).set_number("ry", b.half_extent.second);
    ellipse.set("fill", "");
    ellipse.set_number("fill-opacity", 0.0f);
    // The stroke width is divided by the mean bin factor, so it comes out near s after scaling:
    // bins 2 and 2 with s = 2 give 1, which is scaled back to 2.
    ellipse =
        set_ellipse_stroke(std::move(ellipse), "black", s / ((f.bin_x + f.bin_y) * 0.5f), 1.0f);
    return set_ellipse_transform(std::move(ellipse), Scale2{f.bin_x, f.bin_y},
                                 Rotation{gate.rotation, cx, cy});
  }
  // Unrecognised gate types produce nothing.
  return std::nullopt;
}

Element marker_element(std::pair<float, float> point, const PlotFrame& f) {
  // The pair is swapped: cx is its second number, and cy is f.divisor minus its first.
  float cx = point.second;
  float cy = static_cast<float>(f.divisor) - point.first;
  Element circle("circle");
  circle.set_number("cx", cx).set_number("cy", cy).set_number("r", 6.0f);
  circle.set("fill", "");
  circle.set_number("fill-opacity", 0.0f);
  circle = set_circle_stroke(std::move(circle), "#137BF1", 8.0f, 0.9f);
  // Radius and stroke are in bin units and grow with the bin size.
  return set_circle_transform(std::move(circle), Scale2{f.bin_x, f.bin_y}, Rotation{0.0f, cx, cy});
}

}  // namespace plotforge::vector::detail
