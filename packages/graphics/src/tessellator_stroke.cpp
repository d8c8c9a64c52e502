// The stroker: each flattened sub-path becomes a strip of quads along its
// segments. Gentle turns and miters within the limit share one pair of offset
// points, so the strip never overlaps itself there and translucent strokes
// blend once; sharper corners end the strip and add the join's triangles.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tessellator.hpp"

namespace plotforge::graphics {
namespace {

Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
Vec2 operator*(Vec2 a, float k) { return {a.x * k, a.y * k}; }
float length(Vec2 a) { return std::sqrt(a.x * a.x + a.y * a.y); }
Vec2 perp(Vec2 d) { return {-d.y, d.x}; }

// Below this cosine of the turn every join looks the same within a tenth of a
// pixel for the widths graphs use, so the strip goes straight through.
constexpr float kSmoothTurn = 0.985f;

class Stroker {
 public:
  Stroker(const StrokeOptions& options, Mesh& out)
      : hw_(options.width * 0.5f), options_(options), out_(out) {}

  void stroke(const Polyline& line) {
    std::vector<Vec2> pts;
    pts.reserve(line.points.size());
    for (Vec2 p : line.points) {
      if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
      if (pts.empty() || length(p - pts.back()) > 1e-6f) pts.push_back(p);
    }
    bool closed = line.closed;
    if (closed && pts.size() > 1 && length(pts.front() - pts.back()) <= 1e-6f) pts.pop_back();
    if (pts.empty()) return;
    if (pts.size() == 1) {
      dot(pts[0]);
      return;
    }
    const std::size_t n = pts.size();
    const std::size_t segments = closed ? n : n - 1;
    std::vector<Vec2> dir(segments);
    for (std::size_t i = 0; i < segments; ++i) {
      Vec2 d = pts[(i + 1) % n] - pts[i];
      dir[i] = d * (1.0f / length(d));
    }
    has_pair_ = false;
    if (closed) {
      Join start = classify(dir[n - 1], dir[0]);
      if (start.smooth) {
        pair(pts[0] + start.miter, pts[0] - start.miter);
      } else {
        Vec2 nrm = perp(dir[0]) * hw_;
        pair(pts[0] + nrm, pts[0] - nrm);
      }
      for (std::size_t i = 1; i < n; ++i) join(pts[i], dir[i - 1], dir[i], true);
      // Back at the start: the join there closes the outline.
      join(pts[0], dir[n - 1], dir[0], false);
      return;
    }
    start_cap(pts[0], dir[0]);
    for (std::size_t i = 1; i + 1 < n; ++i) join(pts[i], dir[i - 1], dir[i], true);
    end_cap(pts[n - 1], dir[n - 2]);
  }

 private:
  struct Join {
    bool smooth = false;
    Vec2 miter{};  // the offset of both sides when smooth
  };

  Join classify(Vec2 din, Vec2 dout) const {
    float cos_turn = din.x * dout.x + din.y * dout.y;
    Vec2 sum = perp(din) + perp(dout);
    float sum_len = length(sum);
    float cos_half = std::sqrt(std::max(0.0f, (1.0f + cos_turn) * 0.5f));
    if (sum_len < 1e-6f || cos_half < 1e-6f) return {};
    bool within_miter = options_.join == LineJoin::Miter && 1.0f / cos_half <= options_.miter_limit;
    if (cos_turn < kSmoothTurn && !within_miter) return {};
    return {true, sum * (hw_ / (sum_len * cos_half))};
  }

  std::uint32_t vertex(Vec2 p) {
    out_.vertices.push_back(p);
    return static_cast<std::uint32_t>(out_.vertices.size() - 1);
  }

  void triangle(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    out_.indices.insert(out_.indices.end(), {a, b, c});
  }

  // Extends the strip to a new pair of offset points.
  void pair(Vec2 left, Vec2 right) {
    std::uint32_t l = vertex(left), r = vertex(right);
    if (has_pair_) {
      triangle(left_, right_, l);
      triangle(right_, r, l);
    }
    left_ = l;
    right_ = r;
    has_pair_ = true;
  }

  void join(Vec2 p, Vec2 din, Vec2 dout, bool continue_after) {
    Join j = classify(din, dout);
    if (j.smooth) {
      pair(p + j.miter, p - j.miter);
      return;
    }
    Vec2 nin = perp(din) * hw_, nout = perp(dout) * hw_;
    pair(p + nin, p - nin);
    has_pair_ = false;
    float cross = din.x * dout.y - din.y * dout.x;
    float outer = cross > 0.0f ? -1.0f : 1.0f;
    if (options_.join == LineJoin::Round) {
      float angle = std::acos(std::clamp(din.x * dout.x + din.y * dout.y, -1.0f, 1.0f));
      fan(p, nin * outer, angle * (cross > 0.0f ? 1.0f : -1.0f));
    } else {
      // Bevel, and a miter beyond its limit, which falls back to a bevel.
      triangle(vertex(p), vertex(p + nin * outer), vertex(p + nout * outer));
    }
    if (continue_after) pair(p + nout, p - nout);
  }

  // Triangles around `centre` from the offset `from`, turning by `sweep` radians.
  void fan(Vec2 centre, Vec2 from, float sweep) {
    float step = hw_ > options_.tolerance
                     ? 2.0f * std::acos(std::max(-1.0f, 1.0f - options_.tolerance / hw_))
                     : std::numbers::pi_v<float>;
    int count = static_cast<int>(std::ceil(std::abs(sweep) / std::max(step, 1e-3f)));
    count = std::clamp(count, 1, 256);
    std::uint32_t c = vertex(centre);
    std::uint32_t prev = vertex(centre + from);
    for (int i = 1; i <= count; ++i) {
      float a = sweep * static_cast<float>(i) / static_cast<float>(count);
      float ca = std::cos(a), sa = std::sin(a);
      std::uint32_t next =
          vertex(centre + Vec2{from.x * ca - from.y * sa, from.x * sa + from.y * ca});
      triangle(c, prev, next);
      prev = next;
    }
  }

  void start_cap(Vec2 p, Vec2 d) {
    Vec2 nrm = perp(d) * hw_;
    if (options_.cap == LineCap::Round) fan(p, nrm, std::numbers::pi_v<float>);
    Vec2 base = options_.cap == LineCap::Square ? p - d * hw_ : p;
    pair(base + nrm, base - nrm);
  }

  void end_cap(Vec2 p, Vec2 d) {
    Vec2 nrm = perp(d) * hw_;
    Vec2 base = options_.cap == LineCap::Square ? p + d * hw_ : p;
    pair(base + nrm, base - nrm);
    if (options_.cap == LineCap::Round) fan(p, nrm * -1.0f, std::numbers::pi_v<float>);
  }

  // A sub-path of one point: visible only with round or square caps.
  void dot(Vec2 p) {
    if (options_.cap == LineCap::Round) {
      fan(p, {hw_, 0.0f}, 2.0f * std::numbers::pi_v<float>);
    } else if (options_.cap == LineCap::Square) {
      std::uint32_t a = vertex({p.x - hw_, p.y - hw_}), b = vertex({p.x + hw_, p.y - hw_});
      std::uint32_t c = vertex({p.x + hw_, p.y + hw_}), d = vertex({p.x - hw_, p.y + hw_});
      triangle(a, b, c);
      triangle(a, c, d);
    }
  }

  float hw_;
  const StrokeOptions& options_;
  Mesh& out_;
  bool has_pair_ = false;
  std::uint32_t left_ = 0, right_ = 0;
};

}  // namespace

void tessellate_stroke(const PathData& path, const StrokeOptions& options, Mesh& out) {
  if (!(options.width > 0.0f) || !std::isfinite(options.width)) return;
  Stroker stroker(options, out);
  for (const Polyline& line : flatten(path, options.tolerance)) stroker.stroke(line);
}

}  // namespace plotforge::graphics
