// Content keys: SipHash-1-3 with the all-zero 128-bit key over a canonical
// byte stream of a stored object, so equal objects get equal keys.
//
// The stream is made of items, and only their concatenation matters (how it
// is cut into writes does not):
//   u32, u64   little-endian, 4 and 8 bytes
//   text       its UTF-8 bytes, then one 0xFF byte
//   f32, f64   integer decomposition of the bits as they are (no
//              normalisation, so -0.0 and +0.0 differ): mantissa as u64,
//              exponent as 2 bytes two's complement, sign as 0x01 or 0xFF
//
//   ContentKey key;
//   key.u32(res);
//   for (float v : values) key.f32(v);
//   std::uint64_t k = key.finish();
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace plotforge::core {

class ContentKey {
 public:
  void bytes(std::span<const std::uint8_t> data);
  void u8(std::uint8_t v) { put(v, 1); }
  void u32(std::uint32_t v) { put(v, 4); }
  void u64(std::uint64_t v) { put(v, 8); }
  void text(std::string_view s);
  void f32(float v);
  void f64(double v);
  // The same stream as f32 / f64 for each value in turn, encoded in blocks.
  void f32s(std::span<const float> values);
  void f64s(std::span<const double> values);

  // The hash of everything written so far. The stream is finished after it.
  [[nodiscard]] std::uint64_t finish();

 private:
  // Appends the low `count` bytes of v, little-endian (count 1 to 8).
  void put(std::uint64_t v, int count);
  void compress(std::uint64_t block);

  std::uint64_t v0_ = 0x736f6d6570736575ULL;
  std::uint64_t v1_ = 0x646f72616e646f6dULL;
  std::uint64_t v2_ = 0x6c7967656e657261ULL;
  std::uint64_t v3_ = 0x7465646279746573ULL;
  std::uint64_t tail_ = 0;  // pending bytes, little-endian
  int tail_bytes_ = 0;
  std::uint64_t length_ = 0;
};

// SipHash-1-3 (zero key) of a byte string.
[[nodiscard]] std::uint64_t siphash13(std::span<const std::uint8_t> data);

// The key of one text item: its bytes followed by 0xFF. Charts, series charts
// and spectral graphs are keyed by this over their canonical JSON text.
[[nodiscard]] std::uint64_t text_key(std::string_view text);

}  // namespace plotforge::core
