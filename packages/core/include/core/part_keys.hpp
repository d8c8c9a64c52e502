// Content keys of the stored graph parts and image records.
//
//   histogram   res (u32), then every value (f32); the length is not written,
//               and the smoothing state plays no part
//   gate set    the gate count (u64); per gate: rotation, each vertex's two
//               coordinates, ty (text), label offset's two coordinates
//               (all f32 but ty); then res (u32)
//   axis scale  vertical (u64); the value table (f64); min and max for the
//               Linear kind only. The kind itself is not written: a Log and a
//               Biex axis with the same table share a key
//   image       name, path, format (texts)
#pragma once

#include <cstdint>

#include <core/graph_parts.hpp>
#include <core/histogram.hpp>

namespace plotforge::core {

[[nodiscard]] std::uint64_t content_key(const Histogram& histogram);
[[nodiscard]] std::uint64_t content_key(const GateSet& gates);
[[nodiscard]] std::uint64_t content_key(const AxisScale& axis);
[[nodiscard]] std::uint64_t content_key(const ImageRecord& image);

}  // namespace plotforge::core
