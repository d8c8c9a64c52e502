/*
 * Turns a stored-graph request into GraphParts. Each uploaded histogram goes through
 * Histogram::create. The optional gate list is copied into a GateSet that takes the first
 * histogram's resolution. Each optional axis transform becomes an AxisScale. The first failing
 * step ends the conversion, so a histogram error is reported before any axis error, and the x axis
 * before the y axis. Request fields are moved out along the way, so the request is spent
 * afterwards.
 */
#include <core/graph_parts.hpp>

#include <utility>

#include <core/ascii.hpp>

namespace plotforge::core {

Expected<AxisScale, RequestError> AxisScale::from_request(RequestTransform transform,
                                                          std::uint8_t vertical) {
  // Matching is against lower-case names, so any ASCII casing of a type is accepted; the lowered
  // text is also what the error message shows.
  const std::string ty = ascii_lower(transform.ty);
  AxisScale scale;
  scale.vertical = vertical;
  if (ty == "linear") {
    scale.kind = AxisKind::Linear;
    // Only a linear axis reads the requested range, with 0 and 1024 for a missing end; the other
    // kinds ignore min_range and max_range and keep AxisScale's own values.
    scale.min = transform.min_range.value_or(0.0);
    scale.max = transform.max_range.value_or(1024.0);
  } else if (ty == "log") {
    scale.kind = AxisKind::Log;
  } else if (ty == "biex") {
    scale.kind = AxisKind::Biex;
  } else if (ty == "arctanh") {
    scale.kind = AxisKind::Arctanh;
  } else {
    // For example, "logarithmic" yields "Transform type: logarithmic is not supported"; no
    // trimming is done, so "linear " fails too.
    return fail(RequestError{"Transform type: " + ty + " is not supported"});
  }
  scale.values = std::move(transform.vector);
  return scale;
}

Expected<GraphParts, ConversionError> convert_graph_request(StoreGraphRequest request) {
  GraphParts parts;
  // Read before the loop moves the uploads, because gates take the first histogram's resolution; 0
  // when there are no histograms.
  const std::uint32_t first_res = request.histograms.empty() ? 0 : request.histograms.front().res;
  parts.histograms.reserve(request.histograms.size());
  for (RequestHistogram& uploaded : request.histograms) {
    auto histogram =
        Histogram::create(std::move(uploaded.inner), uploaded.res, uploaded.compressed);
    if (!histogram) return fail(ConversionError{std::move(histogram).error()});
    parts.histograms.push_back(std::move(*histogram));
  }
  // An absent gate list leaves parts.gates empty, while a present but empty list still yields a
  // GateSet with no gates.
  if (request.gates) {
    GateSet set;
    set.res = first_res;
    set.gates.reserve(request.gates->size());
    for (RequestGate& gate : *request.gates) {
      set.gates.push_back(Gate{std::move(gate.ty), std::move(gate.geometry.vertices),
                               gate.geometry.rotation_degrees, gate.label_offset});
    }
    parts.gates = std::move(set);
  }
  if (request.x_axis) {
    // The second argument marks the axis direction: 0 for x, 1 for y.
    auto axis = AxisScale::from_request(std::move(request.x_axis->transform), 0);
    if (!axis) return fail(ConversionError{std::move(axis).error()});
    parts.x_axis = std::move(*axis);
  }
  if (request.y_axis) {
    auto axis = AxisScale::from_request(std::move(request.y_axis->transform), 1);
    if (!axis) return fail(ConversionError{std::move(axis).error()});
    parts.y_axis = std::move(*axis);
  }
  return parts;
}

}  // namespace plotforge::core
