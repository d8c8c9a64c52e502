/*
 * Builds 64-bit content keys for histograms, gate sets, axis scales and image records by writing
 * chosen fields into a ContentKey in a fixed order. A field that is not written, such as a
 * histogram's smoothing or a non-linear axis's range, has no effect on the key.
 */
#include "core/part_keys.hpp"

#include "core/content_key.hpp"

namespace plotforge::core {

std::uint64_t content_key(const Histogram& histogram) {
  ContentKey key;
  key.u32(histogram.res);
  key.f32s(histogram.values);
  return key.finish();
}

std::uint64_t content_key(const GateSet& gates) {
  ContentKey key;
  key.u64(gates.gates.size());
  for (const Gate& gate : gates.gates) {
    key.f32(gate.rotation);
    for (const PointF32& vertex : gate.vertices) {
      key.f32(vertex[0]);
      key.f32(vertex[1]);
    }
    key.text(gate.ty);
    key.f32(gate.label_offset[0]);
    key.f32(gate.label_offset[1]);
  }
  // res comes after the gates, so two empty gate sets still differ by res.
  key.u32(gates.res);
  return key.finish();
}

std::uint64_t content_key(const AxisScale& axis) {
  ContentKey key;
  key.u64(axis.vertical);
  key.f64s(axis.values);
  // The kind itself is not written; only Linear adds min and max, so Log and Biex axes with equal
  // values share a key.
  if (axis.kind == AxisKind::Linear) {
    key.f64(axis.min);
    key.f64(axis.max);
  }
  return key.finish();
}

std::uint64_t content_key(const ImageRecord& image) {
  ContentKey key;
  key.text(image.name);
  key.text(image.path);
  key.text(image.format);
  return key.finish();
}

}  // namespace plotforge::core
