// Sizes of a chart frame: the title bands and the plot rectangle, computed
// from the canvas size alone so every chart kind lays out the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>

namespace plotforge::charts {

struct MetricsInput {
  std::uint32_t width = 100;
  std::uint32_t height = 100;
  bool show_labels = true;
  std::optional<float> x_title_size;  // 30 when absent
  std::optional<float> y_title_size;  // 30 when absent
  // (suppress the x title band, suppress the y title band)
  std::optional<std::pair<bool, bool>> title_space;
  bool has_x_axis = false;
  bool has_y_axis = false;
};

struct AreaMetrics {
  float width = 0;   // W
  float height = 0;  // H
  float x_title_size = 30;
  float y_title_size = 30;
  float x_band = 0;       // room for the x title, below the plot
  float y_band = 0;       // room for the y title, left of the plot
  float plot_width = 0;   // may be negative for a tiny canvas
  float plot_height = 0;  // likewise
};

AreaMetrics chart_metrics(const MetricsInput& input);

// Length of an axis value table for a plot side: its integer part, toward
// zero; 0 for a negative or non-finite side.
std::int32_t table_length(float plot_side);

}  // namespace plotforge::charts
