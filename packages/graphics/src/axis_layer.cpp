/*
 * Turns an axis's ticks into the labels to draw. layout_axis_labels formats every tick, measures
 * each label through the section position_label_glyph builds, pulls the last label inside the
 * canvas, and passes the boxes to retained_labels. retained_labels decides from the boxes alone,
 * and a dropped label still counts as a neighbour when the others are checked.
 */
#include "axis_layer.hpp"

#include "graphics/fonts.hpp"

namespace plotforge::graphics {

Section position_label_glyph(const vector::AxisLabel& label, const GlyphBrush& brush) {
  Section s;
  s.text = label.text;
  s.font = static_cast<std::uint32_t>(font_slot(label.style));
  // A font slot beyond the brush's fonts keeps the section's default scale.
  if (s.font < brush.font_count()) {
    const FontMetrics& m = brush.metrics(s.font);
    // E.g. size 11.2 at scale 2, ascent 900, descent -300, 1000 per em: 11.2 x 2 x 1200 / 1000 =
    // 26.88.
    s.scale = label.style.font_size * label.scale * (m.ascent - m.descent) / m.units_per_em;
  }
  s.x = label.x;
  s.y = label.y;
  s.h_align = label.h_align == 1   ? HAlign::Center
              : label.h_align == 2 ? HAlign::Right
                                   : HAlign::Left;
  s.v_align = label.v_align == 1 ? VAlign::Center : VAlign::Top;
  return s;
}

std::vector<bool> retained_labels(const std::vector<Rect>& boxes, const std::vector<bool>& origin,
                                  std::size_t zero_index, bool vertical, float width,
                                  float height) {
  const std::size_t n = boxes.size();
  // B[0] and B[n + 1] stand for the canvas edges before the first and after
  // the last label.
  std::vector<Rect> b;
  b.reserve(n + 2);
  b.push_back(vertical ? Rect{0, height, 0, 0} : Rect{0, 0, 0, 0});
  b.insert(b.end(), boxes.begin(), boxes.end());
  b.push_back(vertical ? Rect{0, 0, 0, 0} : Rect{width, 0, 0, 0});

  std::vector<bool> keep(n, false);
  for (std::size_t i = 0; i < n; ++i) {
    if (origin[i]) {
      keep[i] = true;
      continue;
    }
    // Label 0 checks the start edge and b[2]. For the others, p = 0 (an even distance from the "0"
    // label) compares with b[i-1] and b[i+3], the labels two places off; p = 1 compares with b[i]
    // and b[i+2], the direct neighbours.
    std::size_t left = 0, right = 2;
    if (i >= 1) {
      std::size_t p = (i + zero_index) % 2;
      left = i - 1 + p;
      right = i + 3 - p;
    }
    const Rect& own = b[i + 1];
    // Touching fails, since the comparisons are strict; an index past the end edge counts as
    // clear. With boxes [-2,22], [18,42], [38,62], [58,82], width 100 and zero 0, label 2 clears
    // label 0 and the edge at 100, while label 3 hits label 2.
    bool clear_left, clear_right;
    if (vertical) {
      clear_left = own.max_y < b[left].min_y;
      clear_right = right > n + 1 || b[right].max_y < own.min_y;
    } else {
      clear_left = b[left].max_x < own.min_x;
      clear_right = right > n + 1 || own.max_x < b[right].min_x;
    }
    keep[i] = clear_left && clear_right;
  }
  return keep;
}

std::vector<vector::AxisLabel> layout_axis_labels(const vector::Axis& axis, GlyphBrush& brush,
                                                  const core::Graph& graph) {
  std::vector<vector::AxisLabel> labels;
  labels.reserve(axis.ticks.size());
  for (const vector::Tick& tick : axis.ticks) {
    labels.push_back(vector::format_tick_label(tick, graph, axis.style, axis.vertical));
  }
  if (labels.empty()) return labels;

  std::vector<Rect> boxes;
  boxes.reserve(labels.size());
  for (const vector::AxisLabel& label : labels) {
    boxes.push_back(brush.glyph_bounds(position_label_glyph(label, brush)).value_or(Rect{}));
  }
  const float width = axis.frame.canvas_width, height = axis.frame.canvas_height;
  Rect& last = boxes.back();
  // Only the last label moves: max_x 105 at width 100 shifts it 6 to the left, so it ends at 99.
  if (!axis.vertical && last.max_x > width) {
    float shift = (last.max_x - width) + 1.0f;
    labels.back().x -= shift;
    last.min_x -= shift;
    last.max_x -= shift;
  } else if (axis.vertical && last.min_y < 0.0f) {
    float shift = -last.min_y + 1.0f;
    labels.back().y += shift;
    last.min_y += shift;
    last.max_y += shift;
  }
  std::size_t zero = 0;
  std::vector<bool> origin(labels.size());
  for (std::size_t i = 0; i < labels.size(); ++i) {
    // The last "0" label wins; with none, parity counts from label 0.
    if (labels[i].text == "0") zero = i;
    origin[i] = labels[i].origin;
  }
  std::vector<bool> keep = retained_labels(boxes, origin, zero, axis.vertical, width, height);
  std::vector<vector::AxisLabel> out;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    if (keep[i]) out.push_back(std::move(labels[i]));
  }
  return out;
}

}  // namespace plotforge::graphics
