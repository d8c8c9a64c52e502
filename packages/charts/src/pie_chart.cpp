/*
 * Turns a matrix chart into a row of pie charts, one pie per column with one slice per row, and
 * renders it as SVG text. prepare_pie_chart copies names, legend colours and values into a
 * PieChartModel. render_pie_chart then places each pie as a nested svg s.width wide with 20 units
 * between pies, draws each slice as a path from pie_arcs, clips every pie to one shared
 * unit-circle clipPath, and, if labels are shown, adds each pie's name in a band above. The first
 * failing label ends the render with its error.
 */
#include "charts/pie_chart.hpp"

#include <algorithm>
#include <cstdint>

#include <vector/shapes.hpp>

#include "charts/text_label.hpp"
#include "pie_chart/arcs.hpp"

namespace plotforge::charts {

namespace {

constexpr const char* kSvgNamespace = "http://www.w3.org/2000/svg";

vector::Element slice_path(const PieSlice& slice, const PieArc& arc) {
  using vector::PathCommand;
  using vector::PathOp;
  // Moves to the slice's start on the unit circle, arcs with radius 1 to its end point, then draws
  // a line to the centre so the fill covers the wedge.
  const PathCommand commands[] = {
      {PathOp::Move, false, {static_cast<float>(arc.x0), static_cast<float>(arc.y0)}},
      {PathOp::Arc, false, {1, 1, 0, 1, 1, static_cast<float>(arc.x1), static_cast<float>(arc.y1)}},
      {PathOp::Line, false, {0, 0}},
  };
  vector::Element path = vector::set_path_data(vector::Element("path"), commands);
  path.set("fill", slice.colour);
  path.set("data-label", slice.name);
  return path;
}

}  // namespace

PieChartModel prepare_pie_chart(const core::StoreChartRequest& chart) {
  const core::Matrix& m = chart.data;
  PieChartModel model;
  model.name = chart.name;
  model.pies.reserve(m.columns.size());
  for (std::size_t c = 0; c < m.columns.size(); ++c) {
    PieItem pie;
    pie.name = m.columns[c];
    pie.slices.reserve(m.rows.size());
    for (std::size_t r = 0; r < m.rows.size(); ++r) {
      // Rows are looked up in the legend by row name; a row with no legend entry gets an empty
      // fill colour.
      const auto factor = chart.legend.find(m.rows[r]);
      // Short or missing value rows give 0 for that cell, so every pie has one slice per row.
      const bool has_value = r < m.values.size() && c < m.values[r].size();
      pie.slices.push_back({m.rows[r], factor != chart.legend.end() ? factor->second.color : "",
                            has_value ? m.values[r][c] : 0.0});
    }
    model.pies.push_back(std::move(pie));
  }
  return model;
}

core::Expected<std::string, vector::VectorError> render_pie_chart(const PieChartModel& model,
                                                                  const ChartSettings& s) {
  const std::int64_t w = s.width;
  // Label band is a fifth of the width when labels are on: width 100 gives 20.
  const float band = s.show_labels ? 0.2f * static_cast<float>(s.width) : 0.0f;
  const std::int64_t n = static_cast<std::int64_t>(model.pies.size());

  vector::Element pies("g");
  std::vector<double> values;
  for (std::int64_t i = 0; i < n; ++i) {
    const PieItem& item = model.pies[static_cast<std::size_t>(i)];
    vector::Element pie("svg");
    pie.set("xmlns", kSvgNamespace);
    pie.set("viewBox", "-1 -1 2 2");
    // Pie i starts at (w + 20) * i, so width 100 places pies at 0, 120 and 240.
    pie.set("x", std::to_string((w + 20) * i));
    pie.set("y", "0");
    pie.set("width", std::to_string(w));
    // Height leaves a band above and below the square viewBox: width 100 with labels gives 100 + 2
    // * 20 = 140.
    pie.set_number("height", 2.0f * band + static_cast<float>(s.width));
    pie.set("clip-path", "url(#circle_clip)");
    pie.set("stroke-width", "0.02");
    pie.set("stroke", "#FFF");
    pie.set("data-label", item.name);
    // One buffer is reused across pies; it is cleared so each pie's arcs see only its own values.
    values.clear();
    for (const PieSlice& slice : item.slices) values.push_back(slice.value);
    // Arcs are either one per slice or none, so indexing slices by k stays in range and a
    // degenerate pie gets no paths.
    const std::vector<PieArc> arcs = pie_arcs(values);
    for (std::size_t k = 0; k < arcs.size(); ++k) pie.add(slice_path(item.slices[k], arcs[k]));
    pies.add(std::move(pie));
  }

  vector::Element clip("clipPath");
  clip.set("id", "circle_clip");
  // One clip circle of radius 1 in each pie's viewBox units is shared by every pie through its id.
  clip.add(vector::Element("circle").set("r", "1"));

  vector::Element root("svg");
  root.set("xmlns", kSvgNamespace);
  root.set("title", model.name);
  // Signed and clamped: without pies the width is 0, not a wrapped 2^32 - 20.
  root.set("width", std::to_string(std::max<std::int64_t>((w + 20) * n - 20, 0)));
  // Root is one band taller than the width: 100 with labels gives 120, without labels 100.
  root.set_number("height", static_cast<float>(s.width) + band);
  root.add(std::move(pies));
  root.add(std::move(clip));
  if (s.show_labels) {
    for (std::int64_t i = 0; i < n; ++i) {
      // Each label is centred over its pie at (w + 20) * i + w / 2, with integer halving: width
      // 100 gives 50, 170, 290.
      auto label = text_label({model.pies[static_cast<std::size_t>(i)].name, s.font_family,
                               s.label_color, s.ellipsis_style, false, static_cast<float>(s.width),
                               band, static_cast<float>((w + 20) * i + w / 2), 0.0f});
      if (!label) return core::fail(std::move(label).error());
      root.add(std::move(*label));
    }
  }
  return vector::to_svg_text(root);
}

}  // namespace plotforge::charts
