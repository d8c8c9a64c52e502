// The stored parts of a graph and of image references.
//
// A graph request is not stored as sent: it is converted into histograms, one
// gate set and up to two axis scales, each kept under its own content key so
// that graphs sharing an axis or gates share the stored record. Image
// references become ImageRecords. All records own their data and are never
// changed once stored.
//
//   auto parts = convert_graph_request(std::move(request));  // ConversionError
//   auto record = ImageRecord::from_entry(name, value);      // none: no usable path
#pragma once

#include <core/error.hpp>
#include <core/expected.hpp>
#include <core/histogram.hpp>
#include <core/point_bounds.hpp>
#include <core/requests.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plotforge::core {

// A request check of the conversion; the server answers it as a bad request
// with the message as it stands.
struct RequestError {
  std::string message;
  friend bool operator==(const RequestError&, const RequestError&) = default;
};

enum class AxisKind : std::uint8_t { Linear, Log, Biex, Arctanh };

// The scale of one stored graph axis.
struct AxisScale {
  AxisKind kind = AxisKind::Linear;
  std::vector<double> values;  // the axis value table, as sent
  double min = 0.0;            // Linear only (0 when the request gave none)
  double max = 1024.0;         // Linear only (1024 when the request gave none)
  std::uint8_t vertical = 0;   // 0 for the x axis, 1 for the y axis

  // The kind is chosen by the type text lower-cased in ASCII only: "linear",
  // "log", "biex" or "arctanh". For the last three the range is dropped
  // (min and max keep their defaults). Any other text fails with
  // "Transform type: {} is not supported", the lower-cased text in the braces.
  [[nodiscard]] static Expected<AxisScale, RequestError> from_request(RequestTransform transform,
                                                                      std::uint8_t vertical);
  friend bool operator==(const AxisScale&, const AxisScale&) = default;
};

// One stored gate.
struct Gate {
  std::string ty;                  // shape name, letter case as sent
  std::vector<PointF32> vertices;  // outline points, (first, second) as sent
  float rotation = 0.0f;           // degrees
  PointF32 label_offset{};

  // The extent of the outline, each coordinate scaled by its factor (1 when none).
  [[nodiscard]] PointBounds bounds(std::optional<PointFactors> factors = std::nullopt) const {
    return point_bounds(vertices, factors);
  }
  friend bool operator==(const Gate&, const Gate&) = default;
};

// The gates of one graph request, with the resolution of its first histogram
// (0 when it had none); the resolution is part of the set's content key.
struct GateSet {
  std::vector<Gate> gates;
  std::uint32_t res = 0;
  friend bool operator==(const GateSet&, const GateSet&) = default;
};

// A stored image reference. The file is not opened when it is stored.
struct ImageRecord {
  std::string name;    // its key in the request's uris object
  std::string path;    // the local file path, whole
  std::string format;  // the word characters after the last full stop

  // The record of one uris entry, or none when the value is not a string
  // whose text ends in a full stop and one or more Unicode word characters
  // (letters, marks, decimal digits, connector punctuation, joiners), with no
  // line feed anywhere.
  [[nodiscard]] static std::optional<ImageRecord> from_entry(std::string name,
                                                             const JsonValue& value);
  friend bool operator==(const ImageRecord&, const ImageRecord&) = default;
};

// A converted graph request.
struct GraphParts {
  std::vector<Histogram> histograms;  // in request order
  std::optional<GateSet> gates;       // present when the request had a gates list
  std::optional<AxisScale> x_axis;    // vertical 0
  std::optional<AxisScale> y_axis;    // vertical 1
};

// The first failure of a conversion: a histogram that does not decode
// (CoreError) or an unsupported axis type (RequestError).
using ConversionError = std::variant<CoreError, RequestError>;

// Converts a graph request, taking its lists without copying: histograms in
// order, then the gates, then the x axis, then the y axis. The first failure
// ends the conversion, so a bad histogram is reported before a bad axis.
[[nodiscard]] Expected<GraphParts, ConversionError> convert_graph_request(
    StoreGraphRequest request);

}  // namespace plotforge::core
