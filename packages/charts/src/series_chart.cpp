/*
 * Builds and renders a line chart. prepare_series_chart copies each series' points, legend colour
 * and annotations into a SeriesChartModel, and collects the x and y bounds over the points of all
 * series. render_series_chart maps both axes linearly across those bounds in a chart area, draws
 * each series as a polyline and each in-range annotation as a circle on its point, then renders
 * the area. Coordinates that can't be written as numbers mark the element not drawable instead of
 * failing the render.
 */
#include "charts/series_chart.hpp"

#include <utility>

#include "chart_area/position_text.hpp"
#include "charts/chart_area.hpp"
#include "charts/svg_number.hpp"
#include "series_chart/bounds.hpp"

namespace plotforge::charts {

namespace {

// Writes value as the attribute only when append_number64 accepts it; otherwise the attribute is
// left unset and the element is marked not drawable.
bool set_number64(vector::Element& e, std::string_view name, double value) {
  std::string text;
  if (!append_number64(text, value)) {
    e.mark_not_drawable();
    return false;
  }
  e.set(name, std::move(text));
  return true;
}

}  // namespace

SeriesChartModel prepare_series_chart(const core::StoreSeriesRequest& chart) {
  SeriesChartModel model;
  model.name = chart.name;
  model.labels = chart.labels;
  SeriesBoundsBuilder bounds;
  model.lines.reserve(chart.data.series.size());
  for (const core::Series& s : chart.data.series) {
    // Colour is looked up by series name, so series that share a name also share a colour; a name
    // not in the legend gives an empty stroke.
    const auto factor = chart.legend.find(s.name);
    model.lines.push_back(
        {s.values, factor != chart.legend.end() ? factor->second.color : "", s.annotations});
    // Bounds span the points of every series, so all lines share one pair of axes.
    for (const auto& p : s.values) bounds.add(p[0], p[1]);
  }
  const SeriesBounds b = bounds.bounds();
  model.min = b.min;
  model.max = b.max;
  return model;
}

core::Expected<std::string, vector::VectorError> render_series_chart(const SeriesChartModel& model,
                                                                     const ChartSettings& s) {
  ChartAreaDescription d;
  d.settings = s;
  // The x axis runs linearly from the smallest to the largest x of any point, and the y axis
  // likewise below.
  d.x_transform = core::Transform{transforms::Linear{model.min.first, model.max.first}};
  d.y_transform = core::Transform{transforms::Linear{model.min.second, model.max.second}};
  d.title = model.name;
  d.labels = model.labels;
  d.width = s.width;
  d.height = s.height;
  d.axes_first = true;
  ChartArea area = chart_axes(std::move(d));

  PositionTexts texts(area);
  for (const SeriesLine& line : model.lines) {
    std::string points;
    points.reserve(line.points.size() * 40);
    bool finite = true;
    for (std::size_t i = 0; i < line.points.size(); ++i) {
      // Points are separated by single spaces, each written by texts.append as an x,y pair in
      // chart coordinates.
      if (i > 0) points += ' ';
      // append comes before the && so every point is still written after one fails; finite records
      // whether all of them succeeded.
      finite = texts.append(points, line.points[i][0], line.points[i][1]) && finite;
    }
    vector::Element polyline("polyline");
    polyline.set("fill", "none");
    polyline.set("stroke", line.colour);
    polyline.set("stroke-linecap", "round");
    polyline.set("stroke-width", "2");
    polyline.set("points", std::move(points));
    if (!finite) polyline.mark_not_drawable();
    area.plot_elements.push_back(std::move(polyline));

    if (!line.annotations) continue;
    for (const core::Annotation& a : *line.annotations) {
      // Negative or out-of-range annotation indexes are skipped without error.
      if (a.index < 0 || static_cast<std::size_t>(a.index) >= line.points.size()) continue;
      const auto& p = line.points[static_cast<std::size_t>(a.index)];
      // The circle is drawn at the annotated point's position in the chart area, using the same
      // mapping as the line.
      const auto [cx, cy] = chart_position(area, p[0], p[1]);
      vector::Element circle("circle");
      set_number64(circle, "cx", cx);
      set_number64(circle, "cy", cy);
      circle.set("r", "4");
      circle.set("fill", "transparent");
      circle.set("stroke-width", "2");
      circle.set("stroke", s.annotation_color);
      area.plot_elements.push_back(std::move(circle));
    }
  }
  return render_chart_area(std::move(area));
}

}  // namespace plotforge::charts
