/*
 * Lays out and draws the frame shared by the chart kinds. chart_axes takes a description and sizes
 * its title bands and plot through chart_metrics. For each transform present it builds an axis
 * whose value table has one entry per whole plot pixel, and records whether that table is strictly
 * ascending. chart_position maps data values to plot pixels through that area. render_chart_area
 * takes the area by value and moves out its axes, plot elements and label elements. It assembles
 * the background, grid, axes, the caller's elements, the rect_clip clip path and the titles into
 * one SVG string.
 */
#include "charts/chart_area.hpp"

#include <cmath>
#include <span>
#include <utility>
#include <variant>

#include <transforms/vectors.hpp>
#include <vector/shapes.hpp>
#include <vector/ticks.hpp>

#include "chart_area/metrics.hpp"
#include "chart_area/position.hpp"
#include "charts/text_label.hpp"

namespace plotforge::charts {

namespace {

// Builds n entries for the transform's kind; any kind other than Linear or Log takes the biex
// branch.
std::vector<double> value_table(const core::Transform& t, std::int32_t n) {
  return std::visit(
      [n](const auto& k) -> std::vector<double> {
        using K = std::decay_t<decltype(k)>;
        if constexpr (std::is_same_v<K, transforms::Linear>) {
          return transforms::linear_vector(n, k.min, k.max);
        } else if constexpr (std::is_same_v<K, transforms::Log>) {
          return transforms::log_vector(n, k.decades_offset, k.pos_decades);
        } else {
          return transforms::biex_vector(n, k.max, k.width_basis, k.pos_decades, k.neg_decades);
        }
      },
      t.kind);
}

constexpr core::TextStyle kChartAxisStyle{12.0f, 2, 0};

vector::Axis build_chart_axis(const core::Transform& t, std::int32_t n,
                              const core::AxisFrame& frame, bool vertical) {
  std::vector<double> table = value_table(t, n);
  // Only a linear transform passes its min and max to tick placement; log and biex both go through
  // log_ticks.
  if (const auto* linear = std::get_if<transforms::Linear>(&t.kind)) {
    return vector::linear_ticks(std::move(table), frame, vertical, kChartAxisStyle, linear->min,
                                linear->max);
  }
  return vector::log_ticks(std::move(table), frame, vertical, kChartAxisStyle);
}

}  // namespace

ChartArea chart_axes(ChartAreaDescription d) {
  const AreaMetrics m =
      chart_metrics({d.width, d.height, d.settings.show_labels, d.x_title_size, d.y_title_size,
                     d.title_space, d.x_transform.has_value(), d.y_transform.has_value()});
  ChartArea area;
  area.width = m.width;
  area.height = m.height;
  area.x_title_size = m.x_title_size;
  area.y_title_size = m.y_title_size;
  area.x_band = m.x_band;
  area.y_band = m.y_band;
  area.plot_width = m.plot_width;
  area.plot_height = m.plot_height;
  core::AxisFrame frame;
  frame.colour = "#000";
  frame.plot_width = m.plot_width;
  frame.plot_height = m.plot_height;
  frame.tick_offset = 2;
  frame.tick_scale = 1;
  frame.axis_line = true;
  if (d.x_transform) {
    // The table length is the plot side's whole part, 0 when the side is negative, so a tiny
    // canvas gets an empty table.
    area.x_axis = build_chart_axis(*d.x_transform, table_length(m.plot_width), frame, false);
    // Ascending order is checked once here, so position lookups can rely on it instead of scanning
    // the table per point.
    area.x_ascending = strictly_ascending(area.x_axis->values);
  }
  if (d.y_transform) {
    area.y_axis = build_chart_axis(*d.y_transform, table_length(m.plot_height), frame, true);
    area.y_ascending = strictly_ascending(area.y_axis->values);
  }
  // The description is moved in last, because the lines above still read from d.
  area.description = std::move(d);
  return area;
}

std::pair<double, double> chart_position(const ChartArea& area, double x, double y) {
  const float px = place_position(x_place(area), x);
  const float py = place_position(y_place(area), y);
  // Each table position is shifted by one pixel, so a side without an axis, whose position is 0,
  // comes out as -1.
  return {static_cast<double>(px - 1.0f), static_cast<double>(py - 1.0f)};
}

namespace {

constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";

vector::AttributeText translate(float x, float y) {
  vector::AttributeText t;
  t.text("translate(").number(x).text(",").number(y).text(")");
  return t;
}

vector::Element plain_rect(float x, float y, float width, float height, const char* fill) {
  vector::Element rect = vector::set_rect_position(vector::new_rect(), x, y);
  rect = vector::set_rect_size(std::move(rect), width, height);
  rect.set("fill", fill);
  return rect;
}

// Bytes of the point lists in an element and its children.
std::size_t points_size(const vector::Element& e) {
  std::size_t size = 0;
  if (const std::string* points = e.attribute("points")) size += points->size() + 32;
  for (const auto& child : e.children()) size += points_size(child);
  return size;
}

}  // namespace

core::Expected<std::string, vector::VectorError> render_chart_area(ChartArea area) {
  const ChartAreaDescription& d = area.description;
  const ChartSettings& s = d.settings;
  const float pw = area.plot_width;
  const float ph = area.plot_height;
  // This is the plot's left edge; for a 400-wide canvas with a plot 338 wide, it is 400 - 338 - 20
  // = 42.
  const float left = area.width - pw - 20.0f;

  vector::Element plot("g");
  // The top margin of 8 matches the 8 that chart_metrics takes off the plot height.
  plot.set("transform", translate(left, 8.0f));
  vector::Element background = vector::set_rect_size(vector::new_rect(), pw, ph);
  background.set("fill", "#FFF");
  plot.add(std::move(background));
  vector::Element grid("g");
  if (area.y_axis) {
    for (const vector::Tick& tick : area.y_axis->ticks) {
      grid.add(plain_rect(0.0f, tick.position - tick.offset + 0.5f, pw + 1.0f, 1.0f, "#CCC"));
    }
  }
  plot.add(std::move(grid));

  vector::Element axes("g");
  if (area.x_axis) {
    auto group = vector::render_axis(std::move(*area.x_axis));
    if (!group) return core::fail(std::move(group).error());
    axes.add(std::move(*group));
  } else if (area.y_axis) {
    const float thickness = area.y_axis->ticks.empty() ? 1.0f : 2.0f;
    vector::Element baseline = vector::new_rect();
    baseline.set("x", "0");
    baseline.set_number("y", ph);
    baseline.set_number("width", pw + 1.0f);
    baseline.set_number("height", thickness);
    baseline.set("fill", "#000");
    axes.add(std::move(baseline));
  }
  if (area.y_axis) {
    auto group = vector::render_axis(std::move(*area.y_axis));
    if (!group) return core::fail(std::move(group).error());
    axes.add(std::move(*group));
  }
  // 16384 bytes is a base for the frame markup, and each points list adds its size plus 32.
  std::size_t reserve_size = 16384;
  for (const auto& e : area.plot_elements) reserve_size += points_size(e);
  // One slot beyond the plot elements is for the axes group.
  plot.children().reserve(plot.children().size() + area.plot_elements.size() + 1);
  // With axes_first the axes go in before the plot elements, so the elements draw over them;
  // otherwise the axes are drawn on top.
  if (d.axes_first) plot.add(std::move(axes));
  for (auto& e : area.plot_elements) plot.add(std::move(e));
  if (!d.axes_first) plot.add(std::move(axes));

  // The clip rectangle is the plot size, and drawn elements refer to it as url(#rect_clip).
  vector::Element clip("clipPath");
  clip.set("id", "rect_clip");
  clip.add(vector::set_rect_size(vector::new_rect(), pw, ph));

  vector::Element root("svg");
  root.set("xmlns", kSvgNamespace);
  root.set("title", d.title);
  root.set_number("width", area.width);
  root.set_number("height", area.height);
  root.add(std::move(plot));
  root.add(std::move(clip));

  if (s.show_labels) {
    vector::Element x_title("g");
    x_title.set("transform", translate(left, area.height - area.x_band));
    // Label elements supplied by the caller replace the default x title text.
    if (!area.x_label_elements.empty()) {
      for (auto& e : area.x_label_elements) x_title.add(std::move(e));
    } else {
      auto label =
          text_label({d.labels && d.labels->x ? *d.labels->x : "", s.font_family, s.label_color,
                      s.ellipsis_style, false, pw, area.x_title_size, pw / 2.0f, 0.0f});
      if (!label) return core::fail(std::move(label).error());
      x_title.add(std::move(*label));
    }
    root.add(std::move(x_title));

    vector::Element y_title("g");
    // The y title is rotated 90 degrees and placed x_title_size from the left and 8 from the top,
    // e.g. translate(30,8) by default.
    y_title.set("transform", translate(area.x_title_size, 8.0f).text(" rotate(90)"));
    auto label =
        text_label({d.labels && d.labels->y ? *d.labels->y : "", s.font_family, s.label_color,
                    s.ellipsis_style, false, ph, area.y_title_size, ph / 2.0f, 0.0f});
    if (!label) return core::fail(std::move(label).error());
    y_title.add(std::move(*label));
    root.add(std::move(y_title));
  }
  // Reserved up front: a series chart's points alone can run to hundreds of
  // kilobytes, and growing the text by doubling copies it again and again.
  std::string text;
  text.reserve(reserve_size);
  vector::write_svg_text(text, root);
  return text;
}

}  // namespace plotforge::charts
