// Small setters for the shapes that graph layers and charts draw. Each takes an
// element by value and returns it with the attributes set; numbers follow the
// number rule of <vector/number.hpp> (a non-finite one makes the element not
// drawable), colours and style texts are stored unchanged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vector/element.hpp"

namespace plotforge::vector {

[[nodiscard]] Element new_rect();
[[nodiscard]] Element set_rect_position(Element rect, float x, float y);  // "x", "y"
[[nodiscard]] Element set_rect_size(Element rect, float width, float height);
[[nodiscard]] Element set_rect_style(Element rect, std::string style);
[[nodiscard]] Element set_rect_radius(Element rect, float rx, float ry);
[[nodiscard]] Element set_rect_fill(Element rect, std::string colour, float opacity);

// The stroke trio: "stroke" = colour, "stroke-width" = width + "px",
// "stroke-opacity" = opacity.
[[nodiscard]] Element set_stroke(Element element, std::string colour, float width, float opacity);
[[nodiscard]] Element set_rect_stroke(Element rect, std::string colour, float width, float opacity);
[[nodiscard]] Element set_polygon_stroke(Element polygon, std::string colour, float width,
                                         float opacity);
[[nodiscard]] Element set_ellipse_stroke(Element ellipse, std::string colour, float width,
                                         float opacity);
[[nodiscard]] Element set_circle_stroke(Element circle, std::string colour, float width,
                                        float opacity);
[[nodiscard]] Element set_path_stroke(Element path, std::string colour, float width, float opacity);

// "points": every point written as x + "," + y + " ", concatenated.
[[nodiscard]] Element set_polygon_points(Element polygon,
                                         std::span<const std::pair<float, float>> points);

struct Scale2 {
  float sx = 1.0f;
  float sy = 1.0f;
};
struct Rotation {
  float angle = 0.0f;  // degrees; written negated
  float cx = 0.0f;
  float cy = 0.0f;
};
// "transform" = "scale(sx sy)" + " " + "rotate(-angle cx cy)"; an absent part
// is an empty text, so the attribute is always set (a lone blank when both are absent).
[[nodiscard]] Element set_ellipse_transform(Element ellipse, std::optional<Scale2> scale,
                                            std::optional<Rotation> rotation);
[[nodiscard]] Element set_circle_transform(Element circle, std::optional<Scale2> scale,
                                           std::optional<Rotation> rotation);

enum class PathOp : unsigned char {
  Move,             // M x,y
  Line,             // L x,y
  Horizontal,       // H x
  Vertical,         // V y
  Quadratic,        // Q x1,y1,x,y
  SmoothQuadratic,  // T x,y
  Cubic,            // C x1,y1,x2,y2,x,y
  SmoothCubic,      // S x2,y2,x,y
  Arc,              // A rx,ry,rotation,large_arc,sweep,x,y
  Close,            // z
};

// The numbers of one command, at most seven (an arc's), kept inline: charts
// build paths by the thousand, and a heap block for each command cost more
// than writing it.
class PathNumbers {
 public:
  static constexpr std::size_t kCapacity = 7;
  PathNumbers() = default;
  // Numbers beyond the seventh are not kept; no command has them.
  PathNumbers(std::initializer_list<float> numbers) {
    for (float n : numbers) {
      if (size_ == kCapacity) break;
      values_[size_++] = n;
    }
  }
  std::size_t size() const { return size_; }
  float operator[](std::size_t i) const { return values_[i]; }
  const float* begin() const { return values_.data(); }
  const float* end() const { return values_.data() + size_; }

 private:
  std::array<float, kCapacity> values_{};
  std::uint8_t size_ = 0;
};

struct PathCommand {
  PathOp op = PathOp::Close;
  bool relative = false;  // lower-case letter
  PathNumbers numbers;
};

[[nodiscard]] PathCommand move_to(float x, float y);
[[nodiscard]] PathCommand line_to(float x, float y);
[[nodiscard]] PathCommand quad_to(float x1, float y1, float x, float y);
[[nodiscard]] PathCommand close_path();

// "d": each command as its letter followed by its numbers joined by ",", the
// commands joined by single blanks ("M10,20 L30,20 z").
[[nodiscard]] Element set_path_data(Element path, std::span<const PathCommand> commands);

}  // namespace plotforge::vector
