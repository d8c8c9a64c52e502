// Content keys of stored charts and series charts: a 64-bit hash of a
// canonical text of their content, so equal charts get equal identifiers
// whatever the order or the keys of their legend.
#pragma once

#include <cstdint>
#include <string>

#include <core/json_writer.hpp>
#include <core/requests.hpp>

namespace plotforge::charts {

// The key of a stored chart; it cannot fail.
[[nodiscard]] std::uint64_t chart_id(const core::StoreChartRequest& chart);

// The key of a stored series chart; it cannot fail.
[[nodiscard]] std::uint64_t series_chart_id(const core::StoreSeriesRequest& chart);

// The canonical texts that the keys hash (followed by one 0xFF byte):
//   chart:        legend piece + name + {"columns","rows","values","errors"}
//   series chart: legend piece + name + {"series":[{"name","values","annotations"}]}
//                 + x title + y title
// The legend piece is the legend's factors, sorted by name, as a JSON array of
// {"name","color"}; the legend's keys play no part. Names and titles are
// joined as they stand, neither quoted nor escaped.
[[nodiscard]] std::string chart_key_text(const core::StoreChartRequest& chart);
[[nodiscard]] std::string series_chart_key_text(const core::StoreSeriesRequest& chart);

// Writes axis titles as {"x":...,"y":...}, each a text or null.
void write_chart_labels(core::JsonWriter& out, const core::ChartLabels& labels);

}  // namespace plotforge::charts
