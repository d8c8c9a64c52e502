/*
 * Free functions that each take an Element by value, set some attributes and return it, so calls
 * can be nested. Every number goes through set_number or AttributeText, so a non-finite input
 * leaves its attribute out and makes the element undrawable. The stroke and transform setters of
 * the different shapes share one helper each. Path data is built from PathCommand values, each
 * turned into a letter and comma-separated numbers.
 */
#include "vector/shapes.hpp"

#include <utility>

namespace plotforge::vector {

Element new_rect() { return Element("rect"); }

Element set_rect_position(Element rect, float x, float y) {
  // Each number is checked on its own: a NaN x leaves x unset, but y is still set.
  rect.set_number("x", x).set_number("y", y);
  return rect;
}

Element set_rect_size(Element rect, float width, float height) {
  rect.set_number("width", width).set_number("height", height);
  return rect;
}

Element set_rect_style(Element rect, std::string style) {
  rect.set("style", std::move(style));
  return rect;
}

Element set_rect_radius(Element rect, float rx, float ry) {
  rect.set_number("rx", rx).set_number("ry", ry);
  return rect;
}

Element set_rect_fill(Element rect, std::string colour, float opacity) {
  rect.set("fill", std::move(colour)).set_number("fill-opacity", opacity);
  return rect;
}

Element set_stroke(Element element, std::string colour, float width, float opacity) {
  element.set("stroke", std::move(colour));
  // The width carries a "px" suffix: width 2 gives "2px"; a non-finite width drops only
  // stroke-width, while stroke is already set.
  element.set("stroke-width", AttributeText().number(width).text("px"));
  element.set_number("stroke-opacity", opacity);
  return element;
}

Element set_rect_stroke(Element rect, std::string colour, float width, float opacity) {
  return set_stroke(std::move(rect), std::move(colour), width, opacity);
}
Element set_polygon_stroke(Element polygon, std::string colour, float width, float opacity) {
  return set_stroke(std::move(polygon), std::move(colour), width, opacity);
}
Element set_ellipse_stroke(Element ellipse, std::string colour, float width, float opacity) {
  return set_stroke(std::move(ellipse), std::move(colour), width, opacity);
}
Element set_circle_stroke(Element circle, std::string colour, float width, float opacity) {
  return set_stroke(std::move(circle), std::move(colour), width, opacity);
}
Element set_path_stroke(Element path, std::string colour, float width, float opacity) {
  return set_stroke(std::move(path), std::move(colour), width, opacity);
}

Element set_polygon_points(Element polygon, std::span<const std::pair<float, float>> points) {
  AttributeText text;
  // Every pair is followed by a blank, so {{10,20},{30,40}} gives "10,20 30,40 "; an empty span
  // sets points to "".
  for (const auto& [x, y] : points) text.number(x).text(",").number(y).text(" ");
  polygon.set("points", std::move(text));
  return polygon;
}

namespace {

// The blank between the parts is written even when neither part is present, giving " ". The angle
// is negated: 30 writes "rotate(-30 ...)", and 0 writes "-0", because negating zero sets the sign.
Element set_transform(Element element, std::optional<Scale2> scale,
                      std::optional<Rotation> rotation) {
  AttributeText text;
  if (scale) text.text("scale(").number(scale->sx).text(" ").number(scale->sy).text(")");
  text.text(" ");
  if (rotation) {
    text.text("rotate(").number(-rotation->angle).text(" ").number(rotation->cx).text(" ");
    text.number(rotation->cy).text(")");
  }
  element.set("transform", std::move(text));
  return element;
}

// Absolute commands get upper-case letters, but Close is always lower-case; the last return covers
// values outside the listed ops.
char letter(PathOp op) {
  switch (op) {
    case PathOp::Move:
      return 'M';
    case PathOp::Line:
      return 'L';
    case PathOp::Horizontal:
      return 'H';
    case PathOp::Vertical:
      return 'V';
    case PathOp::Quadratic:
      return 'Q';
    case PathOp::SmoothQuadratic:
      return 'T';
    case PathOp::Cubic:
      return 'C';
    case PathOp::SmoothCubic:
      return 'S';
    case PathOp::Arc:
      return 'A';
    case PathOp::Close:
      return 'z';
  }
  return 'z';
}

}  // namespace

Element set_ellipse_transform(Element ellipse, std::optional<Scale2> scale,
                              std::optional<Rotation> rotation) {
  return set_transform(std::move(ellipse), scale, rotation);
}

Element set_circle_transform(Element circle, std::optional<Scale2> scale,
                             std::optional<Rotation> rotation) {
  return set_transform(std::move(circle), scale, rotation);
}

// Commands built here are absolute; the relative flag is false.
PathCommand move_to(float x, float y) { return {PathOp::Move, false, {x, y}}; }
PathCommand line_to(float x, float y) { return {PathOp::Line, false, {x, y}}; }
PathCommand quad_to(float x1, float y1, float x, float y) {
  return {PathOp::Quadratic, false, {x1, y1, x, y}};
}
PathCommand close_path() { return {PathOp::Close, false, {}}; }

Element set_path_data(Element path, std::span<const PathCommand> commands) {
  AttributeText text;
  // A command and its numbers rarely take more than 24 bytes: one allocation.
  text.reserve(commands.size() * 24);
  // Commands are separated by one blank, with none before the first.
  bool first = true;
  for (const PathCommand& command : commands) {
    if (!first) text.text(" ");
    first = false;
    char c = letter(command.op);
    // Close is "z" either way; the others are lower case when relative.
    if (command.relative && command.op != PathOp::Close) c = static_cast<char>(c - 'A' + 'a');
    // Example: a relative Horizontal with {5} turns 'H' into 'h' and writes "h5".
    text.text(std::string_view(&c, 1));
    // Close writes no numbers, even when some are given.
    if (command.op == PathOp::Close) continue;
    for (std::size_t i = 0; i < command.numbers.size(); ++i) {
      // Numbers of one command are joined by commas: an Arc with {1,2,0,0,1,3,4} gives
      // "A1,2,0,0,1,3,4".
      if (i > 0) text.text(",");
      text.number(command.numbers[i]);
    }
  }
  // A single non-finite number anywhere drops the whole "d" attribute and makes the path
  // undrawable.
  path.set("d", std::move(text));
  return path;
}

}  // namespace plotforge::vector
