// Display settings of a chart: the get handlers resolve them from their
// queries, every chart renderer reads them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <core/query.hpp>

namespace plotforge::charts {

// The largest side of a chart with axes (bar, series and spectral); whoever
// resolves a request cuts larger widths and heights to it. What it bounds is
// memory and time: a chart area builds one value table per axis with an
// 8-byte entry per plot pixel along it, so this side keeps each table within
// 2 MiB (a few milliseconds to fill) where a query could otherwise ask for
// 32 GiB. It lies far above any screen or print size. A pie chart builds no
// table and takes any side.
inline constexpr std::uint32_t kMaxChartSide = std::uint32_t{1} << 18;

struct ChartSettings {
  std::optional<double> max = 100.0;
  std::string label_color = "#000";
  std::string font_family = "Arial";
  std::string annotation_color = "#000";
  std::uint32_t width = 100;
  std::uint32_t height = 100;
  bool show_labels = true;
  bool show_errors = false;
  core::EllipsisStyle ellipsis_style = core::EllipsisStyle::Pre;
  core::ScaleType scale_type = core::ScaleType::Linear;
};

[[nodiscard]] ChartSettings default_chart_settings();

}  // namespace plotforge::charts
