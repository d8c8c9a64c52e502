/*
 * Computes a 64-bit key over a byte stream with the SipHash-1-3 structure: one round per
 * little-endian 8-byte block, three at the end. ContentKey buffers a partial block in tail_,
 * counts every byte in length_, and takes whole blocks straight to compress. The typed calls fix
 * the encoding: text ends with a 0xFF byte and each float becomes an 11-byte item of mantissa,
 * exponent and sign. finish must come last.
 */
#include "core/content_key.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

namespace plotforge::core {
namespace {

inline void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = std::rotl(v1, 13);
  v1 ^= v0;
  v0 = std::rotl(v0, 32);
  v2 += v3;
  v3 = std::rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = std::rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = std::rotl(v1, 17);
  v1 ^= v2;
  v2 = std::rotl(v2, 32);
}

// Reads 8 bytes as a little-endian word on either host byte order, so keys agree across hosts.
std::uint64_t load_le(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

void ContentKey::compress(std::uint64_t block) {
  v3_ ^= block;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

// With 6 tail bytes and count 4, filled is 10: the block takes the tail plus v's low 2 bytes, used
// is 2, and v's other 2 bytes become the new tail.
void ContentKey::put(std::uint64_t v, int count) {
  length_ += static_cast<std::uint64_t>(count);
  // Count 8 skips the mask, and used is 8 only when the tail was empty; both avoid a shift by 64
  // bits, which is undefined.
  if (count < 8) v &= (std::uint64_t{1} << (8 * count)) - 1;
  const int filled = tail_bytes_ + count;
  if (filled < 8) {
    tail_ |= v << (8 * tail_bytes_);
    tail_bytes_ = filled;
    return;
  }
  compress(tail_ | (v << (8 * tail_bytes_)));
  // The bytes of v that did not fit in the block start the next tail.
  const int used = 8 - tail_bytes_;
  tail_ = used == 8 ? 0 : v >> (8 * used);
  tail_bytes_ = filled - 8;
}

void ContentKey::bytes(std::span<const std::uint8_t> data) {
  std::size_t i = 0;
  // If data is shorter than the gap, the tail just grows and i reaches the end, so nothing below
  // runs.
  if (tail_bytes_ != 0) {
    // Top the pending tail up to a whole block first.
    const std::size_t fill = std::min<std::size_t>(8 - tail_bytes_, data.size());
    std::uint64_t v = 0;
    for (std::size_t k = 0; k < fill; ++k) v |= std::uint64_t{data[k]} << (8 * k);
    put(v, static_cast<int>(fill));
    i = fill;
  }
  for (; i + 8 <= data.size(); i += 8) {
    compress(load_le(data.data() + i));
    length_ += 8;
  }
  if (i < data.size()) {
    std::uint64_t v = 0;
    const std::size_t rest = data.size() - i;
    for (std::size_t k = 0; k < rest; ++k) v |= std::uint64_t{data[i + k]} << (8 * k);
    put(v, static_cast<int>(rest));
  }
}

// The 0xFF byte ends the text, so for texts without 0xFF, "ab" then "c" feeds different bytes than
// "a" then "bc".
void ContentKey::text(std::string_view s) {
  bytes({reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
  u8(0xFF);
}

// value = mantissa * 2^exponent, with the exponent stored as 16-bit two's complement. For 1.0f, e
// = 127 and m = 0, giving mantissa 0x800000 and exponent -23; a subnormal doubles m against -150,
// so the same formula holds.
void ContentKey::f32(float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  const std::uint32_t e = (bits >> 23) & 0xFF;
  const std::uint32_t m = bits & 0x7FFFFF;
  const std::uint64_t mantissa = e == 0 ? std::uint64_t{m} << 1 : std::uint64_t{m} | 0x800000;
  const auto exponent = static_cast<std::uint16_t>(static_cast<std::int32_t>(e) - 150);
  const std::uint8_t sign = (bits >> 31) != 0 ? 0xFF : 0x01;
  // These 8 + 2 + 1 bytes match put_decomposed's item, so f32 called once per value and f32s over
  // a run feed the same stream.
  put(mantissa, 8);
  put(exponent, 2);
  put(sign, 1);
}

void ContentKey::f64(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  const std::uint64_t e = (bits >> 52) & 0x7FF;
  const std::uint64_t m = bits & 0xFFFFFFFFFFFFFULL;
  const std::uint64_t mantissa = e == 0 ? m << 1 : m | (std::uint64_t{1} << 52);
  const auto exponent = static_cast<std::uint16_t>(static_cast<std::int64_t>(e) - 1075);
  const std::uint8_t sign = (bits >> 63) != 0 ? 0xFF : 0x01;
  put(mantissa, 8);
  put(exponent, 2);
  put(sign, 1);
}

namespace {

// The 11-byte item of a float's integer decomposition, written at `out`.
template <class Float>
void put_decomposed(Float v, std::uint8_t* out) {
  std::uint64_t mantissa;
  std::uint16_t exponent;
  bool negative;
  if constexpr (sizeof(Float) == 4) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    const std::uint32_t e = (bits >> 23) & 0xFF;
    const std::uint32_t m = bits & 0x7FFFFF;
    mantissa = e == 0 ? std::uint64_t{m} << 1 : std::uint64_t{m} | 0x800000;
    exponent = static_cast<std::uint16_t>(static_cast<std::int32_t>(e) - 150);
    negative = (bits >> 31) != 0;
  } else {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    const std::uint64_t e = (bits >> 52) & 0x7FF;
    const std::uint64_t m = bits & 0xFFFFFFFFFFFFFULL;
    mantissa = e == 0 ? m << 1 : m | (std::uint64_t{1} << 52);
    exponent = static_cast<std::uint16_t>(static_cast<std::int64_t>(e) - 1075);
    negative = (bits >> 63) != 0;
  }
  for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(mantissa >> (8 * i));
  out[8] = static_cast<std::uint8_t>(exponent);
  out[9] = static_cast<std::uint8_t>(exponent >> 8);
  out[10] = negative ? 0xFF : 0x01;
}

// Packs up to 64 items into a stack buffer per bytes call, so whole blocks reach compress directly
// instead of three put calls per value.
template <class Float>
void put_run(ContentKey& key, std::span<const Float> values) {
  constexpr std::size_t kBatch = 64;
  std::uint8_t buffer[kBatch * 11];
  for (std::size_t i = 0; i < values.size(); i += kBatch) {
    const std::size_t n = std::min(kBatch, values.size() - i);
    for (std::size_t j = 0; j < n; ++j) put_decomposed(values[i + j], buffer + 11 * j);
    key.bytes({buffer, 11 * n});
  }
}

}  // namespace

void ContentKey::f32s(std::span<const float> values) { put_run(*this, values); }
void ContentKey::f64s(std::span<const double> values) { put_run(*this, values); }

std::uint64_t ContentKey::finish() {
  // The tail holds at most 7 bytes, so its top byte is free for the length mod 256.
  const std::uint64_t last = tail_ | ((length_ & 0xFF) << 56);
  compress(last);
  v2_ ^= 0xFF;
  for (int i = 0; i < 3; ++i) sip_round(v0_, v1_, v2_, v3_);
  return v0_ ^ v1_ ^ v2_ ^ v3_;
}

std::uint64_t siphash13(std::span<const std::uint8_t> data) {
  ContentKey key;
  key.bytes(data);
  return key.finish();
}

// Unlike siphash13, which hashes the raw bytes, this appends the 0xFF terminator.
std::uint64_t text_key(std::string_view text) {
  ContentKey key;
  key.text(text);
  return key.finish();
}

}  // namespace plotforge::core
