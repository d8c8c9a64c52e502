// Base64 with the URL-safe alphabet (A-Z a-z 0-9 - _) and "=" padding.
//
// The decoder accepts exactly the canonical padded form that the encoder
// writes, so every identifier has one spelling.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <core/expected.hpp>

namespace plotforge::server::base64 {

// Always 4 * ceil(n / 3) characters.
[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);

// The decoder's refusal; `message` is one of
//   "Invalid byte {byte}, offset {offset}."      a byte outside the alphabet, or a
//                                                misplaced "="
//   "Encoded text cannot have a 6-bit remainder." length % 4 == 1
//   "Invalid padding"                            padding missing or of the wrong length
//   "Invalid last symbol {byte}, offset {offset}." unused low bits set (non-canonical)
// with byte values in decimal and offsets counted from 0.
struct DecodeError {
  std::string message;
  friend bool operator==(const DecodeError&, const DecodeError&) = default;
};

// Success: the decoded bytes (none for the empty text). Error: DecodeError.
[[nodiscard]] core::Expected<std::vector<std::uint8_t>, DecodeError> decode(std::string_view text);

}  // namespace plotforge::server::base64
