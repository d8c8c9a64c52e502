// The "d" and "transform" grammars of SVG.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numbers>
#include <optional>

#include "svg_reader.hpp"

namespace plotforge::graphics {
namespace {

// A cursor over one text. number and flag skip trailing whitespace and at most one comma, so
// values may be spaced, comma-separated or touching where the grammar allows.
class Scanner {
 public:
  explicit Scanner(std::string_view text) : text_(text) {}

  // Whitespace is skipped first, so trailing whitespace counts as the end.
  bool at_end() {
    skip_space();
    return pos_ >= text_.size();
  }
  // Past the end this gives '\0', which matches none of the callers' character tests.
  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  void advance() { ++pos_; }

  void skip_space() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r'))
      ++pos_;
  }
  // Only one comma is skipped; in "1,,2" the second comma stops the next number.
  void skip_separator() {
    skip_space();
    if (peek() == ',') {
      ++pos_;
      skip_space();
    }
  }

  // Only the first character is tested, so a lone "-" or "." counts as a start that number may
  // still refuse.
  bool starts_number() {
    skip_space();
    char c = peek();
    return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.';
  }

  std::optional<float> number() {
    skip_space();
    std::size_t start = pos_;
    // std::from_chars does not accept a leading '+', so it is stepped over here.
    if (peek() == '+') ++pos_;
    const char* first = text_.data() + pos_;
    float value = 0.0f;
    auto [end, ec] = std::from_chars(first, text_.data() + text_.size(), value);
    // The "+-" case is refused because from_chars would otherwise read "-3" out of "+-3". On
    // failure the position is restored so the caller sees the text unchanged.
    if (ec != std::errc() || (start + 1 == pos_ && *first == '-')) {
      pos_ = start;
      return std::nullopt;
    }
    // The position advances only by what was parsed: "1.5.5" gives 1.5 and leaves ".5" for the
    // next call.
    pos_ += static_cast<std::size_t>(end - first);
    skip_separator();
    return value;
  }

  // Arc flags are single characters and may touch the next number.
  std::optional<bool> flag() {
    // From the flag text "015", successive calls give false, then true, and then the number 5.
    skip_space();
    char c = peek();
    if (c != '0' && c != '1') return std::nullopt;
    ++pos_;
    skip_separator();
    return c == '1';
  }

  // rest, position and seek let parse_transform scan ahead for a '(' and then resume the number
  // parsing after it.
  std::string_view rest() const { return text_.substr(pos_); }
  std::size_t position() const { return pos_; }
  void seek(std::size_t pos) { pos_ = pos; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Appends an elliptical arc as cubic curves, by the endpoint-to-centre
// conversion of the SVG implementation notes.
void arc_to(PathData& path, Vec2 from, float rx, float ry, float angle_deg, bool large, bool sweep,
            Vec2 to) {
  // An arc whose endpoints are equal adds nothing.
  if (from == to) return;
  rx = std::abs(rx);
  ry = std::abs(ry);
  // A zero radius, after taking absolute values, turns the arc into a straight line.
  if (rx == 0.0f || ry == 0.0f) {
    path.line_to(to);
    return;
  }
  const double phi = angle_deg * std::numbers::pi / 180.0;
  const double cp = std::cos(phi), sp = std::sin(phi);
  const double dx = (from.x - to.x) / 2.0, dy = (from.y - to.y) / 2.0;
  // The half-difference of the endpoints is rotated into the ellipse's own axes.
  const double x1 = cp * dx + sp * dy, y1 = -sp * dx + cp * dy;
  double rxd = rx, ryd = ry;
  // When lambda exceeds 1 the radii cannot reach both endpoints, so both grow by sqrt(lambda). For
  // rx = ry = 1 from (0,0) to (4,0), lambda is 4 and the radii become 2, a half circle.
  double lambda = (x1 * x1) / (rxd * rxd) + (y1 * y1) / (ryd * ryd);
  if (lambda > 1.0) {
    rxd *= std::sqrt(lambda);
    ryd *= std::sqrt(lambda);
  }
  double num = rxd * rxd * ryd * ryd - rxd * rxd * y1 * y1 - ryd * ryd * x1 * x1;
  double den = rxd * rxd * y1 * y1 + ryd * ryd * x1 * x1;
  // The max with 0 absorbs small negative rounding, and the den test guards the division.
  double coef = den == 0.0 ? 0.0 : std::sqrt(std::max(0.0, num / den));
  // Of the two possible centres, the flags choose which one by the sign.
  if (large == sweep) coef = -coef;
  const double cx1 = coef * rxd * y1 / ryd, cy1 = -coef * ryd * x1 / rxd;
  const double cx = cp * cx1 - sp * cy1 + (from.x + to.x) / 2.0;
  const double cy = sp * cx1 + cp * cy1 + (from.y + to.y) / 2.0;
  auto angle = [](double ux, double uy, double vx, double vy) {
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
  };
  // theta is the start angle on the unit circle, and delta is the sweep from the start point to
  // the end point.
  double theta = angle(1, 0, (x1 - cx1) / rxd, (y1 - cy1) / ryd);
  double delta = angle((x1 - cx1) / rxd, (y1 - cy1) / ryd, (-x1 - cx1) / rxd, (-y1 - cy1) / ryd);
  // delta is forced to agree with the sweep flag: negative for false, positive for true.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // Each cubic covers at most a quarter turn; the epsilon keeps an exact pi/2 at one segment. A
  // half circle, where delta is pi, gives 2 segments.
  int segments = static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9));
  segments = std::max(segments, 1);
  const double step = delta / segments;
  // k is the usual handle length for one cubic approximating an arc of angle step: 4/3 * tan(step
  // / 4).
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  auto point = [&](double t, double ox, double oy) {
    double ex = rxd * std::cos(t) + ox, ey = ryd * std::sin(t) + oy;
    return Vec2{static_cast<float>(cp * ex - sp * ey + cx),
                static_cast<float>(sp * ex + cp * ey + cy)};
  };
  for (int i = 0; i < segments; ++i) {
    double t0 = theta + step * i, t1 = t0 + step;
    // Each control point sits off the arc's end along the tangent, scaled by k.
    Vec2 c1 = point(t0, -k * rxd * std::sin(t0), k * ryd * std::cos(t0));
    Vec2 c2 = point(t1, k * rxd * std::sin(t1), -k * ryd * std::cos(t1));
    // The last segment ends exactly at to, so rounding leaves no gap before the next command.
    Vec2 end = i + 1 == segments ? to : point(t1, 0, 0);
    path.cubic_to(c1, c2, end);
  }
}

}  // namespace

// Parses SVG path data into a PathData and stops at the first error, keeping everything parsed
// before it.
PathData parse_path_data(std::string_view d) {
  PathData path;
  Scanner s(d);
  // current is the pen position, start is the subpath start that Z returns to, and last_control is
  // the control point that S and T reflect.
  Vec2 current{}, start{}, last_control{};
  char previous = 0;
  char command = 0;
  while (!s.at_end()) {
    char c = s.peek();
    bool explicit_command = std::isalpha(static_cast<unsigned char>(c)) != 0;
    if (explicit_command) {
      command = c;
      s.advance();
    } else if (command == 0 || !s.starts_number()) {
      break;
    }
    const bool rel = std::islower(static_cast<unsigned char>(command)) != 0;
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
    // Relative commands offset each point by the pen position as it stood before the command.
    auto offset = [&](Vec2 p) { return rel ? Vec2{p.x + current.x, p.y + current.y} : p; };
    auto pair = [&]() -> std::optional<Vec2> {
      auto x = s.number();
      if (!x) return std::nullopt;
      auto y = s.number();
      if (!y) return std::nullopt;
      return Vec2{*x, *y};
    };
    bool ok = true;
    switch (upper) {
      case 'M': {
        auto p = pair();
        if (!(ok = p.has_value())) break;
        current = start = offset(*p);
        path.move_to(current);
        // Further pairs after a move are lines.
        command = rel ? 'l' : 'L';
        break;
      }
      case 'L':
      case 'T': {
        auto p = pair();
        if (!(ok = p.has_value())) break;
        Vec2 to = offset(*p);
        // A drawing command with no preceding move starts the path at the current pen position,
        // which is initially the origin.
        if (path.empty()) path.move_to(current);
        if (upper == 'T') {
          // T reflects the last quadratic control only after Q or T. Otherwise the control equals
          // the current point.
          Vec2 ctrl = (previous == 'Q' || previous == 'T')
                          ? Vec2{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                          : current;
          path.quad_to(ctrl, to);
          last_control = ctrl;
        } else {
          path.line_to(to);
        }
        current = to;
        break;
      }
      case 'H':
      case 'V': {
        auto v = s.number();
        if (!(ok = v.has_value())) break;
        if (path.empty()) path.move_to(current);
        if (upper == 'H')
          current.x = rel ? current.x + *v : *v;
        else
          current.y = rel ? current.y + *v : *v;
        path.line_to(current);
        break;
      }
      case 'C':
      case 'S':
      case 'Q': {
        std::optional<Vec2> c1;
        // C reads two controls and an endpoint, S only its second control and an endpoint, and Q
        // one control and an endpoint. For Q the second pair read here is therefore the endpoint.
        if (upper != 'S') {
          c1 = pair();
          if (!(ok = c1.has_value())) break;
          c1 = offset(*c1);
        }
        auto c2 = pair();
        std::optional<Vec2> p;
        if (upper != 'Q') {
          if (!(ok = c2.has_value())) break;
          p = pair();
        } else {
          p = c2;
        }
        if (!(ok = p.has_value())) break;
        Vec2 to = offset(*p);
        if (path.empty()) path.move_to(current);
        if (upper == 'Q') {
          path.quad_to(*c1, to);
          last_control = *c1;
        } else {
          // S reflects the previous cubic's second control after C or S, and otherwise uses the
          // current point.
          Vec2 first = upper == 'C' ? *c1
                       : (previous == 'C' || previous == 'S')
                           ? Vec2{2 * current.x - last_control.x, 2 * current.y - last_control.y}
                           : current;
          Vec2 second = offset(*c2);
          path.cubic_to(first, second, to);
          last_control = second;
        }
        current = to;
        break;
      }
      case 'A': {
        auto rx = s.number();
        // Each argument is read only if the previous one succeeded, so the first failure leaves
        // the rest empty and ends parsing.
        auto ry = rx ? s.number() : std::nullopt;
        auto angle = ry ? s.number() : std::nullopt;
        auto large = angle ? s.flag() : std::nullopt;
        auto sweep = large ? s.flag() : std::nullopt;
        auto p = sweep ? pair() : std::nullopt;
        if (!(ok = p.has_value())) break;
        Vec2 to = offset(*p);
        if (path.empty()) path.move_to(current);
        arc_to(path, current, *rx, *ry, *angle, *large, *sweep, to);
        current = to;
        break;
      }
      case 'Z':
        // Z on an empty path closes nothing, but it still moves the pen back to the subpath start.
        if (!path.empty()) path.close();
        current = start;
        break;
      default:
        ok = false;
    }
    if (!ok) break;
    // previous is only updated after a command succeeds, so S and T look at the last completed
    // command.
    previous = upper;
    if (upper == 'Z') {
      // A close takes no numbers; a number right after it is an error.
      command = 0;
    }
  }
  return path;
}

// Parses a list of transform functions into one matrix. An unknown name, a bad argument count or a
// missing ')' makes the whole text fail.
std::optional<Transform> parse_transform(std::string_view text) {
  Transform result;
  Scanner s(text);
  while (!s.at_end()) {
    std::size_t begin = s.position();
    std::string_view rest = s.rest();
    // The name is all text before '(' with trailing blanks removed; leading space was already
    // skipped by at_end.
    std::size_t open = rest.find('(');
    if (open == std::string_view::npos) return std::nullopt;
    std::string_view name = rest.substr(0, open);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    s.seek(begin + open + 1);
    float args[6];
    int count = 0;
    // At most six numbers are read; a seventh leaves the scanner off ')' and fails the check
    // below.
    while (count < 6) {
      s.skip_space();
      if (s.peek() == ')') break;
      auto v = s.number();
      if (!v) return std::nullopt;
      args[count++] = *v;
    }
    s.skip_space();
    if (s.peek() != ')') return std::nullopt;
    s.advance();
    s.skip_separator();
    Transform t;
    if (name == "matrix" && count == 6) {
      t = {args[0], args[1], args[2], args[3], args[4], args[5]};
    } else if (name == "translate" && (count == 1 || count == 2)) {
      t.e = args[0];
      // translate with one argument leaves y at 0, and scale with one argument uses the same
      // factor for y.
      t.f = count == 2 ? args[1] : 0.0f;
    } else if (name == "scale" && (count == 1 || count == 2)) {
      t.a = args[0];
      t.d = count == 2 ? args[1] : args[0];
    } else if (name == "rotate" && (count == 1 || count == 3)) {
      double r = args[0] * std::numbers::pi / 180.0;
      float cs = static_cast<float>(std::cos(r)), sn = static_cast<float>(std::sin(r));
      Transform rot{cs, sn, -sn, cs, 0.0f, 0.0f};
      if (count == 3) {
        Transform to{1, 0, 0, 1, args[1], args[2]}, back{1, 0, 0, 1, -args[1], -args[2]};
        // Rotation about a point is translate(cx, cy) * rotate * translate(-cx, -cy).
        rot = multiply(to, multiply(rot, back));
      }
      t = rot;
    } else if ((name == "skewX" || name == "skewY") && count == 1) {
      float k = static_cast<float>(std::tan(args[0] * std::numbers::pi / 180.0));
      if (name == "skewX")
        t.c = k;
      else
        t.b = k;
    } else {
      // Unknown names and wrong argument counts fail the whole transform.
      return std::nullopt;
    }
    // Each function is multiplied on the right, so the last one applies to points first:
    // "translate(10) scale(2)" maps x to 2x + 10.
    result = multiply(result, t);
  }
  return result;
}

// This is the product of the affine matrices [a c e; b d f; 0 0 1]; r is applied to points first,
// then l.
Transform multiply(const Transform& l, const Transform& r) {
  return {l.a * r.a + l.c * r.b, l.b * r.a + l.d * r.b,       l.a * r.c + l.c * r.d,
          l.b * r.c + l.d * r.d, l.a * r.e + l.c * r.f + l.e, l.b * r.e + l.d * r.f + l.f};
}

}  // namespace plotforge::graphics
