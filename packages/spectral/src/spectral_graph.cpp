/*
 * Turns store requests into spectral graph models, derives their content key from a canonical JSON
 * text, and draws a model as SVG. spectral_graph_from_request checks pair counts and moves the
 * request's members into the model. spectral_graph_key_text writes those members in a fixed order,
 * so equal models give equal text and the same key. render_spectral_graph builds the chart area,
 * splits the plot width into equal whole-pixel columns, and adds for each population a clipped
 * line, a spread band and dots. PointList gathers the point texts for lines and bands and
 * remembers any non-finite number, so the element is marked not drawable.
 */
#include "spectral/spectral_graph.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

#include <charts/chart_area.hpp>
#include <charts/keys.hpp>
#include <charts/svg_number.hpp>
#include <charts/text_label.hpp>
#include <core/content_key.hpp>
#include <core/debug_text.hpp>
#include <core/json_writer.hpp>
#include <core/transform_json.hpp>
#include <vector/element.hpp>
#include <vector/number.hpp>

#include "spectral/wavelength.hpp"

namespace plotforge::spectral {

const std::string& to_string(const SpectralGraphError& error) { return error.message; }

std::string debug_string(const SpectralGraphError& error) {
  return core::debug_form("SpectralGraph", error.message, core::NulEscape::Short);
}

core::Expected<SpectralGraphModel, SpectralGraphError> spectral_graph_from_request(
    core::StoreSpectralGraphRequest request) {
  // Only the first mismatching population is reported, so {2, 1, 5} pairs against 2 columns fail
  // on the 1. No columns and no populations pass.
  for (const auto& population : request.data) {
    if (population.values.size() != request.columns.size()) {
      return core::fail(SpectralGraphError{
          "Data length " + std::to_string(population.values.size()) +
          " does not match column length " + std::to_string(request.columns.size())});
    }
  }
  SpectralGraphModel model;
  model.transform = std::move(request.transform);
  model.columns = std::move(request.columns);
  model.populations = std::move(request.data);
  model.name = std::move(request.name);
  // Absent labels become default labels, so an absent labels member and an empty one give the same
  // model and the same key.
  model.labels = request.labels ? std::move(*request.labels) : core::ChartLabels{};
  return model;
}

// The member order and the per-population order (id, name, values, wavelength) fix the key.
// Reordering them changes every stored graph's key.
std::string spectral_graph_key_text(const SpectralGraphModel& m) {
  core::JsonWriter w;
  w.begin_object();
  w.key("columns");
  w.begin_array();
  for (const auto& c : m.columns) w.string(c);
  w.end_array();
  w.key("data");
  w.begin_array();
  for (const auto& p : m.populations) {
    w.begin_object();
    w.key("id");
    w.string(p.id);
    w.key("name");
    w.string(p.name);
    w.key("values");
    w.begin_array();
    for (const auto& v : p.values) {
      w.begin_array();
      w.number(v[0]);
      w.number(v[1]);
      w.end_array();
    }
    w.end_array();
    w.key("wavelength");
    // Written as an unsigned integer, so 488 appears as 488 and not as 488.0 like the other
    // numbers.
    w.unsigned_integer(p.wavelength);
    w.end_object();
  }
  w.end_array();
  w.key("name");
  w.string(m.name);
  w.key("labels");
  charts::write_chart_labels(w, m.labels);
  w.key("transform");
  core::write_json(w, m.transform);
  w.end_object();
  return std::move(w).take();
}

}  // namespace plotforge::spectral

namespace plotforge::spectral {

std::uint64_t spectral_graph_id(const SpectralGraphModel& model) {
  return core::text_key(spectral_graph_key_text(model));
}

}  // namespace plotforge::spectral

namespace plotforge::spectral {

namespace {

using vector::Element;

// "x,y" point texts; remembers whether every number was finite.
class PointList {
 public:
  // x goes through the 32-bit writer and y through the 64-bit one. A false return from either
  // clears finite_ for good.
  void add(float x, double y) {
    std::string& t = points_.emplace_back();
    finite_ = vector::append_number(t, x) && finite_;
    t += ',';
    finite_ = charts::append_number64(t, y) && finite_;
  }
  // The first point of a list sits on the left plot edge, written as the
  // 64-bit 0 like the other 64-bit numbers of the point.
  void add_left_edge(double y) {
    // The literal "0," avoids writing the float 0 through a different number writer than the rest
    // of the point.
    std::string& t = points_.emplace_back("0,");
    finite_ = charts::append_number64(t, y) && finite_;
  }
  void reverse_points() { std::reverse(points_.begin(), points_.end()); }
  // Moves the other list's points onto the end; the result is finite only if both lists were.
  void append(PointList other) {
    for (auto& t : other.points_) points_.push_back(std::move(t));
    finite_ = finite_ && other.finite_;
  }
  // Sets the points joined by single blanks.
  void apply(Element& e, std::string_view name) const {
    std::string text;
    for (const auto& t : points_) {
      if (!text.empty()) text += ' ';
      text += t;
    }
    e.set(name, std::move(text));
    // A single non-finite coordinate makes the whole line or band not drawable instead of emitting
    // bad point text.
    if (!finite_) e.mark_not_drawable();
  }

 private:
  std::vector<std::string> points_;
  bool finite_ = true;
};

// Gives "r,g,b" bytes, used both in rgb() and rgba() colours. For example, 500 nm gives
// "0,255,146".
std::string channels(const std::array<float, 3>& rgb) {
  return std::to_string(channel_byte(rgb[0])) + "," + std::to_string(channel_byte(rgb[1])) + "," +
         std::to_string(channel_byte(rgb[2]));
}

}  // namespace

core::Expected<std::string, vector::VectorError> render_spectral_graph(
    const SpectralGraphModel& model, const charts::ChartSettings& s) {
  charts::ChartAreaDescription d;
  d.settings = s;
  d.y_transform = model.transform;
  d.title = "spectral graph";
  // The x title band is a fifth of the canvas height; the column names are placed in it.
  d.x_title_size = 0.2f * static_cast<float>(s.height);
  d.width = s.width;
  d.height = s.height;
  d.title_space = std::pair{false, true};
  d.axes_first = true;
  charts::ChartArea area = charts::chart_axes(std::move(d));
  const float pw = area.plot_width;
  const float ph = area.plot_height;

  // Without columns there is nothing to place: the frame is drawn alone.
  const std::size_t n = model.columns.size();
  // Returning here skips the division by n below and leaves no names, grid or lines.
  if (n == 0) return charts::render_chart_area(std::move(area));

  // A non-positive or NaN width gives 0, and the cap at 1e9 keeps the conversion to int64 in
  // range.
  const std::int64_t whole = pw > 0.0f ? static_cast<std::int64_t>(std::min(pw, 1e9f)) : 0;
  // Integer division makes every column a whole number of pixels. For example, a 100-pixel plot
  // with 3 columns gives step 33, grid lines at 33, 66 and 99, and centres 16.5, 49.5 and 82.5;
  // the last 1 pixel is left over.
  const float step = static_cast<float>(whole / static_cast<std::int64_t>(n));
  auto centre = [step](std::size_t i) { return step * 0.5f + step * static_cast<float>(i); };
  // Only the y coordinate of the area's position for value v is used; the x passed is 0 and is
  // ignored.
  auto y_of = [&area](double v) { return charts::chart_position(area, 0.0, v).second; };

  Element names("g");
  for (std::size_t i = 0; i < n; ++i) {
    auto label = charts::text_label({model.columns[i], s.font_family, s.label_color,
                                     s.ellipsis_style, true, area.x_title_size * 1.4142135f,
                                     std::min(step, 24.0f), centre(i), 0.0f});
    if (!label) return core::fail(std::move(label).error());
    names.add(std::move(*label));
  }
  area.x_label_elements.push_back(std::move(names));

  Element grid("g");
  // A one-pixel line at the right edge of each column, including the last, so n columns give n
  // lines.
  for (std::size_t i = 1; i <= n; ++i) {
    Element line("rect");
    line.set_number("x", step * static_cast<float>(i));
    line.set("y", "0");
    line.set("width", "1");
    line.set_number("height", ph);
    line.set("fill", "#CCC");
    grid.add(std::move(line));
  }
  area.plot_elements.push_back(std::move(grid));

  for (const core::SpectralPopulationData& p : model.populations) {
    const std::string rgb = channels(wavelength_to_rgb(p.wavelength));
    const std::string line_colour = "rgb(" + rgb + ")";

    // Each population's group carries its own clip, a rectangle inset by one pixel on every side
    // (width 98 for a 100-pixel plot).
    Element clip("clipPath");
    clip.set("id", "spectral_line_clip");
    Element clip_rect("rect");
    clip_rect.set("x", "1");
    clip_rect.set("y", "1");
    clip_rect.set_number("width", pw - 2.0f);
    clip_rect.set_number("height", ph - 2.0f);
    clip.add(std::move(clip_rect));

    PointList main, upper, lower;
    std::vector<Element> dots;
    // The line and band start at the left plot edge at the first value's height, so they span the
    // whole width and not just the column centres.
    if (!p.values.empty()) {
      main.add_left_edge(y_of(p.values.front()[0]));
      upper.add_left_edge(y_of(p.values.front()[0] + p.values.front()[1]));
      lower.add_left_edge(y_of(p.values.front()[0] - p.values.front()[1]));
    }
    for (std::size_t i = 0; i < p.values.size(); ++i) {
      const auto [v, e] = p.values[i];
      const double y = y_of(v);
      main.add(centre(i), y);
      upper.add(centre(i), y_of(v + e));
      lower.add(centre(i), y_of(v - e));
      Element dot("circle");
      dot.set_number("cx", centre(i));
      std::string cy;
      // A dot whose y is non-finite gets no cy and is marked not drawable; its cx is still set.
      if (charts::append_number64(cy, y)) {
        dot.set("cy", std::move(cy));
      } else {
        dot.mark_not_drawable();
      }
      dot.set("r", "3");
      dot.set("fill", line_colour);
      dots.push_back(std::move(dot));
    }
    // The closing point sits at x = pw, the right plot edge, at the last value's height, mirroring
    // the left edge point.
    if (!p.values.empty()) {
      main.add(pw, y_of(p.values.back()[0]));
      upper.add(pw, y_of(p.values.back()[0] + p.values.back()[1]));
      lower.add(pw, y_of(p.values.back()[0] - p.values.back()[1]));
    }

    Element polyline("polyline");
    polyline.set("fill", "none");
    polyline.set("stroke", line_colour);
    polyline.set("stroke-linecap", "round");
    polyline.set("stroke-width", "1.5");
    polyline.set("clip-path", "url(#spectral_line_clip)");
    main.apply(polyline, "points");

    // The band runs along the upper points and back along the lower ones.
    lower.reverse_points();
    upper.append(std::move(lower));
    Element band("polygon");
    band.set("fill", "rgba(" + rgb + ",0.3)");
    band.set("stroke", line_colour);
    band.set("stroke-width", "1.5");
    band.set("clip-path", "url(#spectral_line_clip)");
    upper.apply(band, "points");

    // The clip comes first in the group so the url reference in the line and band follows its
    // definition.
    Element group("g");
    group.add(std::move(clip));
    group.add(std::move(polyline));
    group.add(std::move(band));
    for (auto& dot : dots) group.add(std::move(dot));
    area.plot_elements.push_back(std::move(group));
  }
  return charts::render_chart_area(std::move(area));
}

}  // namespace plotforge::spectral
