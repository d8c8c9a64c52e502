/*
 * Turns SVG text into a flat list of styled, transformed paths. read_svg parses the XML with
 * pugixml and resolves the root's style. It combines the root's transform with the view box
 * mapping, then hands both to walk. walk recurses through container elements, giving each child a
 * copy of its parent's Style and current transform matrix. resolve refines that copy from
 * presentation attributes and the style attribute via apply. shape turns drawable elements into
 * PathData, and walk emits an SvgPath only when the element still has a fill or a stroke.
 */
#include "svg_reader.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "svg_colour.hpp"

namespace plotforge::graphics {
namespace {

// The cast to unsigned char keeps negative char values out of isspace's domain.
std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Only the first colon splits, so "svg:rect" and "rect" compare equal to the same names below.
std::string_view local_name(const char* name) {
  std::string_view n(name);
  auto colon = n.find(':');
  return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

// A number with an optional unit, in user units at 96 dots per inch. Font-
// relative units use the initial font size of 12.
std::optional<float> parse_length(std::string_view text) {
  text = trim(text);
  // from_chars does not accept a leading '+', so it is stripped by hand; "+3" reads as 3.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  float value = 0.0f;
  // from_chars takes the longest numeric prefix; whatever follows is the unit, e.g. "12pt" gives
  // 12 and "pt", then 16.
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc()) return std::nullopt;
  // The unit is trimmed, so "2 px" is accepted like "2px".
  std::string_view unit = trim(std::string_view(end, text.data() + text.size() - end));
  if (unit.empty() || unit == "px") return value;
  if (unit == "pt") return value * (4.0f / 3.0f);
  if (unit == "pc") return value * 16.0f;
  if (unit == "in") return value * 96.0f;
  if (unit == "cm") return value * (96.0f / 2.54f);
  if (unit == "mm") return value * (96.0f / 25.4f);
  if (unit == "em") return value * 12.0f;
  if (unit == "ex") return value * 6.0f;
  // Unknown units such as "%" fail, so callers keep their fallback or the inherited value.
  return std::nullopt;
}

// Unlike parse_length, trailing text is rejected: "0.5" gives 0.5, "25%" gives 0.25, "150%" clamps
// to 1 and "0.5x" fails.
std::optional<float> parse_opacity(std::string_view text) {
  text = trim(text);
  bool percent = !text.empty() && text.back() == '%';
  if (percent) text.remove_suffix(1);
  float value = 0.0f;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // NaN is refused here because clamping it would still yield NaN.
  if (ec != std::errc() || end != text.data() + text.size() || std::isnan(value))
    return std::nullopt;
  if (percent) value /= 100.0f;
  return std::clamp(value, 0.0f, 1.0f);
}

// The resolved, inherited painting properties at one element.
struct Style {
  std::optional<Paint> fill = Paint{};  // black
  float fill_alpha = 1.0f;              // the fill colour's own alpha
  float fill_opacity = 1.0f;
  FillRule fill_rule = FillRule::NonZero;
  std::optional<Paint> stroke;  // none
  float stroke_alpha = 1.0f;
  float stroke_opacity = 1.0f;
  float stroke_width = 1.0f;
  LineCap cap = LineCap::Butt;
  LineJoin join = LineJoin::Miter;
  float miter_limit = 4.0f;
  // Only checked when a shape is emitted, so a hidden group still passes styles down and a child
  // may set visibility back to visible.
  bool visible = true;
};

// A paint text: none, a url(...) reference, or a colour. Returns false for
// "none"; leaves `paint` and `alpha` set otherwise.
bool read_paint(std::string_view text, Paint& paint, float& alpha) {
  text = trim(text);
  if (text == "none") return false;
  if (text.substr(0, 4) == "url(") {
    paint = Paint{false, 0, 0, 0};
    alpha = 1.0f;
    return true;
  }
  // currentColor always becomes opaque black, since the color property is not tracked.
  Rgba c = text == "currentColor" ? Rgba{0, 0, 0, 255} : parse_svg_colour(text);
  paint = Paint{true, c.red, c.green, c.blue};
  alpha = static_cast<float>(c.alpha) / 255.0f;
  return true;
}

// Applies one declaration (from an attribute or the style attribute).
void apply(Style& style, bool& displayed, std::string_view name, std::string_view value) {
  value = trim(value);
  // Leaving the field untouched keeps the parent's value, because the style started as the
  // parent's copy.
  if (value == "inherit") return;
  if (name == "fill" || name == "stroke") {
    Paint paint;
    float alpha = 1.0f;
    // For "none", read_paint leaves alpha at the 1.0 set above and the optional is cleared.
    bool some = read_paint(value, paint, alpha);
    if (name == "fill") {
      style.fill = some ? std::optional<Paint>(paint) : std::nullopt;
      style.fill_alpha = alpha;
    } else {
      style.stroke = some ? std::optional<Paint>(paint) : std::nullopt;
      style.stroke_alpha = alpha;
    }
  } else if (name == "fill-opacity") {
    if (auto v = parse_opacity(value)) style.fill_opacity = *v;
  } else if (name == "stroke-opacity") {
    if (auto v = parse_opacity(value)) style.stroke_opacity = *v;
  } else if (name == "fill-rule") {
    // Unrecognised keywords here and below leave the inherited value in place.
    if (value == "evenodd") style.fill_rule = FillRule::EvenOdd;
    if (value == "nonzero") style.fill_rule = FillRule::NonZero;
  } else if (name == "stroke-width") {
    // Negative or unparseable widths are ignored; units are accepted, so "2px" gives 2.
    if (auto v = parse_length(value); v && *v >= 0.0f) style.stroke_width = *v;
  } else if (name == "stroke-linecap") {
    if (value == "butt") style.cap = LineCap::Butt;
    if (value == "round") style.cap = LineCap::Round;
    if (value == "square") style.cap = LineCap::Square;
  } else if (name == "stroke-linejoin") {
    if (value == "miter" || value == "miter-clip") style.join = LineJoin::Miter;
    if (value == "round") style.join = LineJoin::Round;
    if (value == "bevel") style.join = LineJoin::Bevel;
  } else if (name == "stroke-miterlimit") {
    // Values below 1 are ignored, keeping the inherited limit.
    if (auto v = parse_length(value); v && *v >= 1.0f) style.miter_limit = *v;
  } else if (name == "display") {
    // display only ever clears the per-element flag and is not stored in Style, so it does not
    // inherit; walk prunes the whole subtree instead.
    if (value == "none") displayed = false;
  } else if (name == "visibility") {
    // Any value other than "visible", such as "hidden" or "collapse", hides the element.
    style.visible = value == "visible";
  }
}

// The presentation attributes read by resolve, applied in this order before the style attribute.
constexpr std::string_view kProperties[] = {
    "fill",           "fill-opacity",    "fill-rule",
    "stroke",         "stroke-width",    "stroke-opacity",
    "stroke-linecap", "stroke-linejoin", "stroke-miterlimit",
    "display",        "visibility"};

// Presentation attributes first, then the style attribute, which wins.
Style resolve(const pugi::xml_node& node, Style style, bool& displayed) {
  for (std::string_view prop : kProperties) {
    // pugixml looks attributes up by C string, hence the temporary std::string.
    pugi::xml_attribute attr = node.attribute(std::string(prop).c_str());
    if (attr) apply(style, displayed, prop, attr.value());
  }
  std::string_view css = node.attribute("style").value();
  // Splits "fill:#00ff00;fill-opacity:25%" into two declarations; empty pieces and pieces without
  // a colon are skipped.
  while (!css.empty()) {
    std::size_t semi = css.find(';');
    std::string_view decl = css.substr(0, semi);
    css = semi == std::string_view::npos ? std::string_view{} : css.substr(semi + 1);
    std::size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    // The name is trimmed here and the value inside apply.
    apply(style, displayed, trim(decl.substr(0, colon)), decl.substr(colon + 1));
  }
  return style;
}

float length_attr(const pugi::xml_node& node, const char* name, float fallback = 0.0f) {
  pugi::xml_attribute attr = node.attribute(name);
  if (!attr) return fallback;
  // A missing attribute or a failed parse, such as width="50%", both give the fallback.
  return parse_length(attr.value()).value_or(fallback);
}

// Control-point distance, as a fraction of the radius, for the usual cubic approximation of a
// quarter circle.
constexpr float kKappa = 0.5522847498f;

// Starts at the rightmost point, e.g. (7,5) for cx 5 and rx 2, then draws four quarter arcs toward
// +y and closes.
void ellipse_path(PathData& p, float cx, float cy, float rx, float ry) {
  float kx = rx * kKappa, ky = ry * kKappa;
  p.move_to({cx + rx, cy});
  p.cubic_to({cx + rx, cy + ky}, {cx + kx, cy + ry}, {cx, cy + ry});
  p.cubic_to({cx - kx, cy + ry}, {cx - rx, cy + ky}, {cx - rx, cy});
  p.cubic_to({cx - rx, cy - ky}, {cx - kx, cy - ry}, {cx, cy - ry});
  p.cubic_to({cx + kx, cy - ry}, {cx + rx, cy - ky}, {cx + rx, cy});
  p.close();
}

// Prefixing "M" makes "10,20 30,40" a moveto followed by implicit lineto pairs, so every pair
// becomes one point.
std::vector<Vec2> parse_points(std::string_view text) {
  // The "d" grammar reads coordinate pairs the same way.
  std::string d = "M";
  d.append(text);
  PathData path = parse_path_data(d);
  return path.points;
}

// The shape of an element as a path; empty when the element draws nothing.
PathData shape(const pugi::xml_node& node, std::string_view name, bool& no_fill) {
  PathData p;
  if (name == "path") {
    p = parse_path_data(node.attribute("d").value());
  } else if (name == "rect") {
    float x = length_attr(node, "x"), y = length_attr(node, "y");
    float w = length_attr(node, "width"), h = length_attr(node, "height");
    // The negated comparisons also reject NaN sizes; zero-size rectangles draw nothing.
    if (!(w > 0.0f) || !(h > 0.0f)) return {};
    bool has_rx = node.attribute("rx"), has_ry = node.attribute("ry");
    float rx = length_attr(node, "rx"), ry = length_attr(node, "ry");
    // A single given radius is used for both axes.
    if (has_rx && !has_ry) ry = rx;
    if (has_ry && !has_rx) rx = ry;
    // Radii are limited to half the side, e.g. width 20 with rx 15 gives rx 10.
    rx = std::clamp(rx, 0.0f, w / 2);
    ry = std::clamp(ry, 0.0f, h / 2);
    if (rx > 0.0f && ry > 0.0f) {
      // kx and ky are the control-point offsets from each corner, 1 − kKappa of the radius.
      float kx = rx * (1 - kKappa), ky = ry * (1 - kKappa);
      p.move_to({x + rx, y});
      p.line_to({x + w - rx, y});
      p.cubic_to({x + w - kx, y}, {x + w, y + ky}, {x + w, y + ry});
      p.line_to({x + w, y + h - ry});
      p.cubic_to({x + w, y + h - ky}, {x + w - kx, y + h}, {x + w - rx, y + h});
      p.line_to({x + rx, y + h});
      p.cubic_to({x + kx, y + h}, {x, y + h - ky}, {x, y + h - ry});
      p.line_to({x, y + ry});
      p.cubic_to({x, y + ky}, {x + kx, y}, {x + rx, y});
    } else {
      p.move_to({x, y});
      p.line_to({x + w, y});
      p.line_to({x + w, y + h});
      p.line_to({x, y + h});
    }
    p.close();
  } else if (name == "circle" || name == "ellipse") {
    float cx = length_attr(node, "cx"), cy = length_attr(node, "cy");
    float rx, ry;
    if (name == "circle") {
      rx = ry = length_attr(node, "r");
    } else {
      bool has_rx = node.attribute("rx"), has_ry = node.attribute("ry");
      rx = length_attr(node, "rx");
      ry = length_attr(node, "ry");
      if (has_rx && !has_ry) ry = rx;
      if (has_ry && !has_rx) rx = ry;
    }
    // A circle with no r gets 0 here and is dropped.
    if (!(rx > 0.0f) || !(ry > 0.0f)) return {};
    ellipse_path(p, cx, cy, rx, ry);
  } else if (name == "line") {
    p.move_to({length_attr(node, "x1"), length_attr(node, "y1")});
    p.line_to({length_attr(node, "x2"), length_attr(node, "y2")});
    // The line is emitted even when both ends coincide.
    no_fill = true;
  } else if (name == "polyline" || name == "polygon") {
    std::vector<Vec2> pts = parse_points(node.attribute("points").value());
    // Fewer than two points cannot draw anything.
    if (pts.size() < 2) return {};
    p.move_to(pts[0]);
    for (std::size_t i = 1; i < pts.size(); ++i) p.line_to(pts[i]);
    if (name == "polygon") p.close();
  }
  // Unrecognised element names return the empty path, which walk drops.
  return p;
}

bool usable(const Transform& t) {
  // A zero determinant collapses the plane to a line or point, e.g. scale(0); non-finite entries
  // would poison every coordinate.
  float det = t.a * t.d - t.b * t.c;
  return std::isfinite(t.a) && std::isfinite(t.b) && std::isfinite(t.c) && std::isfinite(t.d) &&
         std::isfinite(t.e) && std::isfinite(t.f) && det != 0.0f && std::isfinite(det);
}

// Elements whose whole subtree is never walked, so nothing inside them is drawn.
constexpr std::string_view kSkipped[] = {
    "defs",   "clipPath", "mask",  "pattern", "linearGradient", "radialGradient",
    "symbol", "marker",   "style", "title",   "desc",           "metadata",
    "text",   "image",    "use",   "filter",  "switch",         "foreignObject"};

// Bounds recursion on deeply nested groups; anything deeper is silently dropped.
constexpr int kMaxDepth = 256;

void walk(const pugi::xml_node& node, const Style& parent, const Transform& parent_ctm, int depth,
          std::vector<SvgPath>& out) {
  if (depth > kMaxDepth) return;
  for (pugi::xml_node child : node.children()) {
    // Text, comment and other non-element nodes are skipped.
    if (child.type() != pugi::node_element) continue;
    std::string_view name = local_name(child.name());
    if (std::find(std::begin(kSkipped), std::end(kSkipped), name) != std::end(kSkipped)) continue;
    bool displayed = true;
    Style style = resolve(child, parent, displayed);
    // display="none" prunes this element and all its descendants.
    if (!displayed) continue;
    Transform ctm = parent_ctm;
    if (pugi::xml_attribute attr = child.attribute("transform")) {
      // A transform that does not parse is ignored, as for any invalid attribute.
      if (auto t = parse_transform(attr.value())) ctm = multiply(parent_ctm, *t);
    }
    // An unusable matrix drops the element together with its subtree.
    if (!usable(ctm)) continue;
    // A nested svg is treated like a group: its own viewBox, width and height are not applied.
    if (name == "g" || name == "svg" || name == "a") {
      walk(child, style, ctm, depth + 1, out);
      continue;
    }
    bool no_fill = false;
    PathData data = shape(child, name, no_fill);
    // The visibility check comes after the container branch, so hidden groups still recurse.
    if (data.empty() || !style.visible) continue;
    SvgPath path;
    path.transform = ctm;
    if (style.fill && !no_fill) {
      // E.g. fill-opacity 0.5 with an opaque colour gives 0.5; a colour with its own alpha
      // multiplies in.
      path.fill = SvgFill{*style.fill, style.fill_opacity * style.fill_alpha, style.fill_rule};
    }
    // A zero stroke width gives no stroke.
    if (style.stroke && style.stroke_width > 0.0f) {
      path.stroke = SvgStroke{*style.stroke,      style.stroke_opacity * style.stroke_alpha,
                              style.stroke_width, style.cap,
                              style.join,         style.miter_limit};
    }
    if (!path.fill && !path.stroke) continue;
    path.data = std::move(data);
    out.push_back(std::move(path));
  }
}

// The view box mapped onto the viewport (preserveAspectRatio xMidYMid meet).
// Without width and height the viewport is the view box itself.
Transform viewbox_transform(const pugi::xml_node& root) {
  std::string_view vb = root.attribute("viewBox").value();
  std::vector<Vec2> nums = parse_points(vb);
  // Exactly four numbers are required; anything else leaves the identity transform.
  if (nums.size() != 2) return {};
  float vx = nums[0].x, vy = nums[0].y, vw = nums[1].x, vh = nums[1].y;
  if (!(vw > 0.0f) || !(vh > 0.0f)) return {};
  // Without width and height the viewport equals the view box, so k is 1 and only the −vx, −vy
  // shift remains.
  float w = length_attr(root, "width", vw), h = length_attr(root, "height", vh);
  float k = std::min(w / vw, h / vh);
  // E.g. width 200, height 100, viewBox 0 0 100 100: k = min(2, 1) = 1, tx = (200 − 100) / 2 = 50
  // and ty = 0, centring the box horizontally.
  float tx = (w - vw * k) / 2 - vx * k, ty = (h - vh * k) / 2 - vy * k;
  return {k, 0, 0, k, tx, ty};
}

}  // namespace

core::Expected<std::vector<SvgPath>, SvgError> read_svg(std::string_view text) {
  pugi::xml_document doc;
  pugi::xml_parse_result parsed =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  if (!parsed) {
    // The message names pugixml's reason and the byte offset of the failure.
    return core::fail(SvgError{std::string(parsed.description()) + " at offset " +
                               std::to_string(parsed.offset)});
  }
  pugi::xml_node root = doc.document_element();
  if (local_name(root.name()) != "svg") {
    return core::fail(SvgError{"the root element is not an svg element"});
  }
  bool displayed = true;
  Style style = resolve(root, Style{}, displayed);
  std::vector<SvgPath> out;
  // A root with display="none" yields an empty list rather than an error.
  if (!displayed) return out;
  Transform ctm;
  if (pugi::xml_attribute attr = root.attribute("transform")) {
    if (auto t = parse_transform(attr.value())) ctm = *t;
  }
  // Per multiply's order, the view box mapping applies first and the root's transform after it.
  ctm = multiply(ctm, viewbox_transform(root));
  if (!usable(ctm)) return out;
  walk(root, style, ctm, 0, out);
  return out;
}

}  // namespace plotforge::graphics
