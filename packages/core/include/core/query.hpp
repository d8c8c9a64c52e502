// The query records of the get routes and their two readers.
//
//   auto graph = core::read_graph_query(raw_query);        // bracket-array reader
//   auto chart = core::read_form_query<core::GetChartRequest>(query);  // form reader
//
// The graph reader works on the raw (still percent-encoded) text after "?"
// and its messages are meant for the client. The form reader takes the text
// after "?" (empty when there is none); its message is for logging only.
// The records own their texts; none keeps the query.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <core/expected.hpp>

namespace plotforge::core {

enum class ChartType { Pie, Bar };             // "Pie", "Bar"
enum class EllipsisStyle { Pre, Post };        // "Pre", "Post"
enum class ScaleType { Linear, Logarithmic };  // "Linear", "Logarithmic"

// GET graph. The comma lists stay texts; the handler splits them. Absent
// means the key was missing or its value empty (ids excepted: required, and
// an empty value is the empty text).
struct GetGraphRequest {
  std::string ids;
  std::optional<std::string> plot_types;
  std::optional<std::string> color_palettes;
  std::optional<std::string> point_colors;
  std::optional<std::string> contour_levels;
  std::optional<std::string> smoothing;
  std::optional<bool> show_axes;
  std::optional<bool> show_gates;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> background_color;
  std::optional<float> pixel_ratio;
  std::optional<std::string> seeker_location;
  bool operator==(const GetGraphRequest&) const = default;
};

// GET charts.
struct GetChartRequest {
  std::string id;
  ChartType chart_type = ChartType::Pie;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<bool> show_labels;
  std::optional<bool> show_errors;
  std::optional<std::string> label_color;
  std::optional<std::string> font_family;
  std::optional<EllipsisStyle> ellipsis_style;
  std::optional<ScaleType> scale_type;
  std::optional<double> max;
  bool operator==(const GetChartRequest&) const = default;
};

// GET series.
struct GetSeriesChartRequest {
  std::string id;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<bool> show_labels;
  std::optional<bool> show_errors;
  std::optional<std::string> label_color;
  std::optional<std::string> font_family;
  std::optional<EllipsisStyle> ellipsis_style;
  std::optional<std::string> annotation_color;
  std::optional<ScaleType> scale_type;
  bool operator==(const GetSeriesChartRequest&) const = default;
};

// GET spectral.
struct GetSpectralGraphRequest {
  std::string id;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  bool operator==(const GetSpectralGraphRequest&) const = default;
};

// GET images.
struct GetImageRequest {
  std::string id;
  bool operator==(const GetImageRequest&) const = default;
};

// A query reader's failure.
struct QueryError {
  std::string message;
  friend bool operator==(const QueryError&, const QueryError&) = default;
};

// Strict bracket-array reading (nesting depth 5) of the graph query.
// Success: the record. Error: QueryError whose message is one of the client
// texts ("missing field `ids`", "Multiple values for one key: \"k\"",
// "provided string was not `true` or `false`", "invalid digit found in string",
// "number too large to fit in target type", "invalid float literal",
// "invalid type: map, expected a string", "Expected: \"u32\", got a Map",
// UTF-8 errors, "parsing failed with error: '...' at position: n", ...).
[[nodiscard]] Expected<GetGraphRequest, QueryError> read_graph_query(std::string_view raw);

// application/x-www-form-urlencoded reading of the other get queries.
// Instantiated for GetChartRequest, GetSeriesChartRequest,
// GetSpectralGraphRequest and GetImageRequest. Error: a missing required
// field, a field given twice, an unreadable number, boolean or enumeration,
// or an empty value for an optional non-text field.
template <class T>
[[nodiscard]] Expected<T, QueryError> read_form_query(std::string_view query);

}  // namespace plotforge::core
