/*
 * Encodes bytes as padded base64url and decodes only that exact form. encode packs each three
 * bytes into a 24-bit value and emits four 6-bit indices into kAlphabet, padding a short last
 * group with "=". decode maps characters back through kTable, where every byte outside the
 * alphabet, "=" included, is kInvalid. All groups but the last go through a strict loop, and the
 * last group's padding and unused low bits are checked apart, so each byte string has one accepted
 * spelling.
 */
#include "state/base64.hpp"

#include <array>

namespace plotforge::server::base64 {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
constexpr std::uint8_t kInvalid = 0xFF;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  // Every byte starts invalid and only the 64 alphabet characters get their index, so "=" stays
  // invalid.
  for (auto& t : table) t = kInvalid;
  for (std::uint8_t i = 0; i < 64; ++i) table[static_cast<unsigned char>(kAlphabet[i])] = i;
  return table;
}
constexpr auto kTable = make_table();

DecodeError invalid_byte(std::size_t offset, unsigned char byte) {
  return {"Invalid byte " + std::to_string(byte) + ", offset " + std::to_string(offset) + "."};
}

}  // namespace

std::string encode(std::span<const std::uint8_t> bytes) {
  std::string out;
  // Four characters per started group of three bytes: 8 bytes reserve (8 + 2) / 3 * 4 = 12.
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v =
        std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 | bytes[i + 2];
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  // For a single byte 0xFF, v >> 18 is 63 and (v >> 12) & 63 is 48, giving "_w==".
  const std::size_t left = bytes.size() - i;
  if (left == 1) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += "==";
  } else if (left == 2) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += '=';
  }
  return out;
}

core::Expected<std::vector<std::uint8_t>, DecodeError> decode(std::string_view text) {
  const std::size_t length = text.size();
  auto byte_at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  // Four symbols carry three bytes, so a length of 4k + 1 leaves one 6-bit symbol that can make no
  // byte.
  if (length % 4 == 1) {
    // A stray trailing byte is the likelier fault; name it when it is one.
    const unsigned char last = byte_at(length - 1);
    if (last != '=' && kTable[last] == kInvalid) return core::fail(invalid_byte(length - 1, last));
    return core::fail(DecodeError{"Encoded text cannot have a 6-bit remainder."});
  }
  // The last group: the final four characters, or the final two or three when
  // the length is not a multiple of four (padding is then missing).
  const std::size_t tail = length % 4 == 0 ? (length == 0 ? 0 : 4) : length % 4;
  // A nonempty multiple of four still sends its last group to the checked loop below.
  const std::size_t body = length - tail;

  std::vector<std::uint8_t> out;
  out.reserve(body / 4 * 3 + 3);
  for (std::size_t i = 0; i < body; i += 4) {
    std::uint32_t v = 0;
    for (std::size_t j = 0; j < 4; ++j) {
      const unsigned char c = byte_at(i + j);
      // "=" fails here too, so "AAA=AAAA" is refused at offset 3.
      if (kTable[c] == kInvalid) return core::fail(invalid_byte(i + j, c));
      v = v << 6 | kTable[c];
    }
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  }

  std::uint32_t bits = 0;
  std::size_t symbols = 0;
  std::size_t padding = 0;
  std::size_t first_padding = 0;
  unsigned char last_symbol = 0;
  for (std::size_t i = 0; i < tail; ++i) {
    const unsigned char c = byte_at(body + i);
    if (c == '=') {
      // Padding may only follow the second or third symbol of the group.
      if (i < 2) return core::fail(invalid_byte(body + (padding > 0 ? first_padding : i), c));
      if (padding == 0) first_padding = i;
      ++padding;
      continue;
    }
    if (padding > 0) return core::fail(invalid_byte(body + first_padding, '='));
    if (kTable[c] == kInvalid) return core::fail(invalid_byte(body + i, c));
    last_symbol = c;
    bits = bits << 6 | kTable[c];
    ++symbols;
  }
  if ((symbols + padding) % 4 != 0) return core::fail(DecodeError{"Invalid padding"});
  if (symbols == 0) return out;
  // 2, 3 or 4 symbols carry 1, 2 or 3 bytes; the bits below them must be zero.
  const std::size_t unused = symbols * 6 % 8;
  // For "AB==", B is 1 and unused is 12 % 8 = 4, so bits & 15 is 1 and the text fails at offset 1.
  if ((bits & ((1u << unused) - 1)) != 0) {
    return core::fail(DecodeError{"Invalid last symbol " + std::to_string(last_symbol) +
                                  ", offset " + std::to_string(body + symbols - 1) + "."});
  }
  bits >>= unused;
  const std::size_t bytes = symbols * 6 / 8;
  for (std::size_t k = bytes; k > 0; --k) {
    out.push_back(static_cast<std::uint8_t>(bits >> (8 * (k - 1))));
  }
  return out;
}

}  // namespace plotforge::server::base64
