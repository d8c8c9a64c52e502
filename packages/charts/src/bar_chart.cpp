/*
 * Turns a stored chart's matrix into a bar chart model, then draws that model inside the shared
 * chart frame. prepare_bar_chart checks the errors matrix against the values and finds the largest
 * value plus error. It then builds one group per column with one bar per row. render_bar_chart
 * takes the value axis from the settings' max or 1.1 times that largest entry and lays the frame
 * out with chart_axes. It appends one clipped group per bar (a rounded rectangle plus an optional
 * error path) and the column names, then hands the frame to render_chart_area.
 */
#include "charts/bar_chart.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include <vector/shapes.hpp>

#include "bar_chart/slots.hpp"
#include "charts/chart_area.hpp"
#include "charts/text_label.hpp"

namespace plotforge::charts {

namespace {

// std::max under the total order of floating-point numbers, so a NaN can
// neither hide nor stick (values from JSON are finite, sums may not be).
double total_order_max(double a, double b) {
  // Maps the bit pattern to an integer whose unsigned order is the total order: negative numbers
  // get all bits flipped so larger magnitudes sort lower, the others get the sign bit set so they
  // sort above every negative. For example 1.0 (0x3FF0…) keys to 0xBFF0… and -1.0 (0xBFF0…) to
  // 0x400F…, so -1 ranks below 1.
  auto key = [](double x) {
    std::int64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits < 0 ? ~bits : (bits | std::numeric_limits<std::int64_t>::min());
  };
  // Only a strictly greater key replaces a, so on equal keys the first argument is kept; a
  // positive NaN ranks above +infinity and a negative NaN below -infinity.
  return static_cast<std::uint64_t>(key(b)) > static_cast<std::uint64_t>(key(a)) ? b : a;
}

}  // namespace

core::Expected<BarChartModel, ChartsError> prepare_bar_chart(const core::StoreChartRequest& chart) {
  const core::Matrix& m = chart.data;
  // Null when the chart has no errors matrix; every later error lookup tests it first.
  const auto* errors = m.errors ? &*m.errors : nullptr;
  if (errors) {
    // Every value row needs an error row at least as long; longer error rows pass, and their extra
    // entries are never read.
    bool ok = errors->size() == m.values.size();
    for (std::size_t r = 0; ok && r < m.values.size(); ++r)
      ok = (*errors)[r].size() >= m.values[r].size();
    if (!ok) {
      return core::fail(ChartsError{ChartsErrorKind::AddMatrix,
                                    "Values and Errors matrices must match in dimensions"});
    }
  }
  BarChartModel model;
  model.name = chart.name;
  bool any = false;
  double max = 0;
  for (std::size_t r = 0; r < m.values.size(); ++r) {
    for (std::size_t c = 0; c < m.values[r].size(); ++c) {
      // Negative errors count as 0 here, so they never lower the maximum; the bars keep the error
      // as stored.
      const double e = errors ? std::max((*errors)[r][c], 0.0) : 0.0;
      const double entry = m.values[r][c] + e;
      // The first entry seeds the maximum instead of 0, so a matrix of only negative values gives
      // a negative max. Example: values [[2,5],[3,1]] with errors [[1,-4],[0.5,2]] give entries 3,
      // 5, 3.5 and 3, so max is 5.
      max = any ? total_order_max(max, entry) : entry;
      any = true;
    }
  }
  model.max = any ? max : 0.0;
  // Groups follow the columns and bars the rows, the transpose of the matrix's row-major layout.
  model.groups.reserve(m.columns.size());
  for (std::size_t c = 0; c < m.columns.size(); ++c) {
    BarGroup group;
    group.name = m.columns[c];
    group.bars.reserve(m.rows.size());
    for (std::size_t r = 0; r < m.rows.size(); ++r) {
      // A row without a legend key gets an empty colour instead of failing.
      const auto factor = chart.legend.find(m.rows[r]);
      // Bounds are checked because the model is shaped by the row and column names, not by the
      // values; a missing cell becomes 0.
      const bool has_value = r < m.values.size() && c < m.values[r].size();
      const double v = has_value ? m.values[r][c] : 0.0;
      const bool has_error = errors && r < errors->size() && c < (*errors)[r].size();
      // Negative values are drawn as 0, but the error is copied as stored, negative ones included;
      // render_bar_chart draws no error bar for those.
      group.bars.push_back({m.rows[r], factor != chart.legend.end() ? factor->second.color : "",
                            v < 0 ? 0.0 : v, has_error ? (*errors)[r][c] : 0.0});
    }
    model.groups.push_back(std::move(group));
  }
  return model;
}

namespace {

vector::PathCommand move(float x, float y) { return {vector::PathOp::Move, false, {x, y}}; }
vector::PathCommand rline(float dx, float dy) { return {vector::PathOp::Line, true, {dx, dy}}; }

}  // namespace

core::Expected<std::string, vector::VectorError> render_bar_chart(const BarChartModel& model,
                                                                  const ChartSettings& s) {
  // A stored max of 0, a negative one or none falls back to 1.1 times the model's largest entry,
  // e.g. model.max 50 gives an axis up to 55.
  const bool capped = s.max && *s.max > 0;
  const double ymax = capped ? *s.max : 1.1 * model.max;
  const bool linear = s.scale_type == core::ScaleType::Linear;
  // Bars grow from 0 on a linear axis and from 1 on a log axis, whose transform runs from log10(1)
  // = 0 to log10(ymax), e.g. 2 for 100.
  const double base = linear ? 0.0 : 1.0;

  ChartAreaDescription d;
  d.settings = s;
  d.y_transform = linear ? core::Transform{transforms::Linear{0.0, ymax}}
                         : core::Transform{transforms::Log{1.0, std::log10(ymax)}};
  d.title = model.name;
  d.width = s.width;
  d.height = s.height;
  // Keeps the x title band and suppresses the y title band.
  d.title_space = std::pair{false, true};
  ChartArea area = chart_axes(std::move(d));

  // Slots come from the plot width left after chart_axes has taken out the title bands.
  const BarSlots slots = bar_slots(area.plot_width, model.groups.size());
  // Positions are 64-bit, as chart_position gives them; only a bar's own top
  // is taken as a 32-bit number. Sums of them round once, when written.
  auto y_of = [&area, base](double v) { return chart_position(area, base, v).second; };
  // The pixel row of the base line, from which every bar is measured.
  const double base_y = y_of(base);

  std::size_t bar_count = 0;
  for (const BarGroup& group : model.groups) bar_count += group.bars.size();
  area.plot_elements.reserve(bar_count);
  for (std::size_t i = 0; i < model.groups.size(); ++i) {
    const BarGroup& group = model.groups[i];
    // bar_width divides by the bar count, so empty groups are skipped; they still keep their slot.
    if (group.bars.empty()) continue;
    const float bw = bar_width(slots, group.bars.size());
    const float gx = group_x(slots, i);
    for (std::size_t j = 0; j < group.bars.size(); ++j) {
      const BarItem& bar = group.bars[j];
      // A bar above a positive stored max gets no rounded top and no error bar.
      const bool exceeds = capped && *s.max < bar.value;
      // The corner radius is a tenth of the bar width, e.g. 1.25 for a 12.5 pixel bar.
      const float r = exceeds ? 0.0f : bw / 10.0f;
      const float y = static_cast<float>(y_of(bar.value));
      const float x = bar_x(gx, bw, j);

      // The rectangle reaches r pixels below the base line and its style
      // hides them, so only the two top corners show their radius.
      vector::Element rect = vector::new_rect();
      rect.reserve_attributes(9);
      rect = vector::set_rect_fill(std::move(rect), bar.colour, 1.0f);
      rect = vector::set_rect_position(std::move(rect), x, y);
      // The height is the distance from the top to the base line plus the radius; fabs keeps it
      // non-negative should the top lie below the base.
      rect = vector::set_rect_size(std::move(rect), bw,
                                   static_cast<float>(std::fabs((base_y - y) + r)));
      rect = vector::set_rect_radius(std::move(rect), r, r);
      rect = vector::set_rect_style(std::move(rect), vector::AttributeText()
                                                         .text("clip-path: inset(0px 0px ")
                                                         .number(r)
                                                         .text("px 0px)")
                                                         .str());

      vector::Element bar_group("g");
      bar_group.reserve_attributes(1);
      // rect_clip is the frame's clip path for data, so any part of a bar outside the plot is cut.
      bar_group.set("clip-path", "url(#rect_clip)");
      bar_group.add(std::move(rect));

      // A negative error draws no error bar.
      if (s.show_errors && bar.error >= 0 && !exceeds) {
        const float cx = x + bw / 2.0f;
        const float w = bw / 4.0f;
        std::vector<vector::PathCommand> commands;
        if (linear) {
          // k is the pixel length of the error itself, measured up from the base line, so the
          // whisker spans the value plus and minus the error with equal halves.
          const double k = base_y - y_of(bar.error);
          const auto below = static_cast<float>(y + k);
          const auto above = static_cast<float>(y - k);
          commands = {move(cx - w, below), rline(bw / 2.0f, 0),
                      move(cx, below),     rline(0, static_cast<float>(-2.0 * k)),
                      move(cx - w, above), rline(bw / 2.0f, 0)};
        } else {
          // On a log axis equal steps above and below the value cover unequal pixel distances, so
          // each end is placed on its own.
          const double y1 = y_of(bar.value + bar.error);
          const double y2 = y_of(bar.value - bar.error);
          const auto top = static_cast<float>(y1);
          const auto bottom = static_cast<float>(y2);
          commands = {move(cx, top),        rline(0, static_cast<float>(std::fabs(y2 - y1))),
                      move(cx - w, top),    rline(bw / 2.0f, 0),
                      move(cx - w, bottom), rline(bw / 2.0f, 0)};
        }
        vector::Element path("path");
        path.reserve_attributes(5);
        path = vector::set_path_data(std::move(path), commands);
        path.set("fill", "none");
        path.set("stroke", "black");
        path.set("stroke-width", "1");
        path.set("clip-path", "url(#rect_clip)");
        bar_group.add(std::move(path));
      }
      area.plot_elements.push_back(std::move(bar_group));
    }
  }

  // One label per group, centred on its slot with the slot width as room; together they take the
  // place of the x title.
  if (s.show_labels) {
    vector::Element names("g");
    for (std::size_t i = 0; i < model.groups.size(); ++i) {
      auto label = text_label({model.groups[i].name, s.font_family, s.label_color, s.ellipsis_style,
                               false, static_cast<float>(slots.slot), 30.0f,
                               static_cast<float>(group_label_x(slots, i)), 0.0f});
      // The first label that cannot be measured ends the render with its error.
      if (!label) return core::fail(std::move(label).error());
      names.add(std::move(*label));
    }
    area.x_label_elements.push_back(std::move(names));
  }
  return render_chart_area(std::move(area));
}

}  // namespace plotforge::charts
