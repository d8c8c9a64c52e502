// The records that the bodies of the store routes decode into.
//
// Plain data: every record owns its texts and lists, nothing points back into
// the body. Checks beyond the JSON shape (histogram lengths, chart shapes,
// axis kinds) belong to the consumers of these records. Decoding is declared
// in core/request_decode.hpp.
//
// Fields are in declared order, which is also the element order of a record
// written as a JSON array.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <transforms/transform.hpp>

namespace plotforge::core {

using transforms::Transform;

// Two numbers written as a two-element JSON array.
using PointF32 = std::array<float, 2>;
using PointF64 = std::array<double, 2>;

// ---- PUT graph ----

// An axis of a stored graph as the client describes it. `ty` is interpreted
// (case-insensitively) when the axis is converted for storage.
struct RequestTransform {
  std::string ty;                   // key "ty", also "transformType"
  std::vector<double> vector;       // the axis value table
  std::optional<double> min_range;  // key "min_range", also "minRange"
  std::optional<double> max_range;  // key "max_range", also "maxRange"
  bool operator==(const RequestTransform&) const = default;
};

struct Parameter {
  RequestTransform transform;
  bool operator==(const Parameter&) const = default;
};

// Bin values, plain or as (count, value) runs.
struct RequestHistogram {
  std::vector<float> inner;  // key "inner", also "histogram"
  std::uint32_t res = 0;
  bool compressed = true;  // true when absent
  bool operator==(const RequestHistogram&) const = default;
};

struct RequestGeometry {
  std::vector<PointF32> vertices;
  float rotation_degrees = 0.0f;  // key "rotation_degrees", also "rotationDegrees"
  bool operator==(const RequestGeometry&) const = default;
};

struct RequestGate {
  PointF32 label_offset{};  // key "label_offset", also "labelOffset"
  std::string ty;           // key "ty", also "type"
  RequestGeometry geometry;
  bool operator==(const RequestGate&) const = default;
};

struct StoreGraphRequest {
  std::optional<Parameter> x_axis;  // key "x_axis", also "xAxis"
  std::optional<Parameter> y_axis;  // key "y_axis", also "yAxis"
  std::vector<RequestHistogram> histograms;
  std::optional<std::vector<RequestGate>> gates;
  bool operator==(const StoreGraphRequest&) const = default;
};

// ---- PUT charts, PUT series ----

// One legend entry; legends map a name to a Factor, in byte order of the name
// (a name given twice keeps its last value).
struct Factor {
  std::string name;
  std::string color;
  bool operator==(const Factor&) const = default;
};

using Legend = std::map<std::string, Factor>;

struct Matrix {
  std::vector<std::string> columns;
  std::vector<std::string> rows;
  std::vector<std::vector<double>> values;
  std::optional<std::vector<std::vector<double>>> errors;
  bool operator==(const Matrix&) const = default;
};

struct StoreChartRequest {
  std::string name;
  Legend legend;
  Matrix data;
  bool operator==(const StoreChartRequest&) const = default;
};

// A point annotation, written as the array [index, text].
struct Annotation {
  std::int32_t index = 0;
  std::string text;
  bool operator==(const Annotation&) const = default;
};

struct Series {
  std::string name;
  std::vector<PointF64> values;
  std::optional<std::vector<Annotation>> annotations;
  bool operator==(const Series&) const = default;
};

struct SeriesData {
  std::vector<Series> series;
  bool operator==(const SeriesData&) const = default;
};

struct ChartLabels {
  std::optional<std::string> x;
  std::optional<std::string> y;
  bool operator==(const ChartLabels&) const = default;
};

struct StoreSeriesRequest {
  std::string name;
  Legend legend;
  SeriesData data;
  std::optional<ChartLabels> labels;
  bool operator==(const StoreSeriesRequest&) const = default;
};

// ---- PUT spectral ----

struct SpectralPopulationData {
  std::string id;
  std::string name;
  std::vector<PointF64> values;  // (value, spread), one pair per column
  std::uint16_t wavelength = 0;  // nanometres
  bool operator==(const SpectralPopulationData&) const = default;
};

struct StoreSpectralGraphRequest {
  std::string name;
  std::optional<ChartLabels> labels;
  std::vector<SpectralPopulationData> data;
  std::vector<std::string> columns;
  Transform transform;
  bool operator==(const StoreSpectralGraphRequest&) const = default;
};

// ---- PUT images ----

// Any JSON value, kept as it came. Strings hold their decoded text; every
// other kind holds its JSON source text, whitespace outside strings removed.
struct JsonValue {
  enum class Kind { Null, Bool, Number, String, Array, Object };
  Kind kind = Kind::Null;
  std::string text;
  bool operator==(const JsonValue&) const = default;
};

struct StoreImagesRequest {
  std::map<std::string, JsonValue> uris;  // image name -> its location, byte order of names
  bool operator==(const StoreImagesRequest&) const = default;
};

}  // namespace plotforge::core
