// The frame shared by bar charts, series charts and spectral graphs: a white
// plot rectangle with a grid at the value axis's major ticks, the chart axes,
// a clip path for the data ("rect_clip") and the axis titles.
//
//   ChartArea area = chart_axes({.settings = s, .y_transform = t, ...});
//   area.plot_elements.push_back(...);      // drawn inside the plot
//   auto [x, y] = chart_position(area, value_x, value_y);
//   auto svg = render_chart_area(std::move(area));
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <core/expected.hpp>
#include <core/requests.hpp>
#include <vector/axis.hpp>
#include <vector/element.hpp>
#include <vector/error.hpp>

#include "charts/settings.hpp"

namespace plotforge::charts {

struct ChartAreaDescription {
  ChartSettings settings;
  std::optional<core::Transform> x_transform;  // absent: no x axis
  std::optional<core::Transform> y_transform;  // absent: no y axis
  std::string title;                           // the root's "title" attribute
  std::optional<core::ChartLabels> labels;     // the axis titles
  std::optional<float> x_title_size;           // 30 when absent
  std::optional<float> y_title_size;           // 30 when absent
  std::uint32_t width = 100;
  std::uint32_t height = 100;
  // (suppress the x title band, suppress the y title band)
  std::optional<std::pair<bool, bool>> title_space;
  // Draw the axes before (under) the plot elements; otherwise over them.
  bool axes_first = false;
};

// A laid-out frame. The renderer appends its elements, then writes it.
struct ChartArea {
  ChartAreaDescription description;
  float width = 0;   // W
  float height = 0;  // H
  float x_title_size = 30;
  float y_title_size = 30;
  float x_band = 0;
  float y_band = 0;
  float plot_width = 0;                // pw
  float plot_height = 0;               // ph
  std::optional<vector::Axis> x_axis;  // its table has one value per whole pixel of pw
  std::optional<vector::Axis> y_axis;  // likewise along ph
  // Set by chart_axes when the table is finite and strictly ascending, so
  // chart_position may search it without the general-case checks.
  bool x_ascending = false;
  bool y_ascending = false;
  std::vector<vector::Element> plot_elements;     // inside the plot group
  std::vector<vector::Element> x_label_elements;  // replace the x title when any
};

// Lays the frame out: title bands, plot size and one value table per axis
// (as long as the plot side in whole pixels).
[[nodiscard]] ChartArea chart_axes(ChartAreaDescription description);

// Where a data point lies inside the plot group, in pixels. A value outside
// an axis's table is drawn at its nearer end; without an x axis x is -1.
[[nodiscard]] std::pair<double, double> chart_position(const ChartArea& area, double x, double y);

// The SVG document of the frame with the renderer's elements.
// Error: the text measuring's, when titles are shown and no font can be had.
[[nodiscard]] core::Expected<std::string, vector::VectorError> render_chart_area(ChartArea area);

}  // namespace plotforge::charts
