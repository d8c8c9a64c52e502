/*
 * Turns 64-bit content keys into base64url identifiers and back, one 8-byte big-endian word per
 * key. Object identifiers are therefore 12 characters and graph identifiers, four words, are 44.
 * decode_key reads one word out of any identifier by its position.
 */
#include "state/object_id.hpp"

#include "state/base64.hpp"

namespace plotforge::server::object_id {

std::string encode(std::span<const std::uint8_t> bytes) { return base64::encode(bytes); }

std::string encode_key(std::uint64_t key) {
  const std::uint64_t words[] = {key};
  return encode(join_words(words));
}

std::vector<std::uint8_t> join_words(std::span<const std::uint64_t> words) {
  std::vector<std::uint8_t> out;
  out.reserve(words.size() * 8);
  for (std::uint64_t w : words) {
    // Shifting from 56 down to 0 puts the most significant byte first, so 0x0102030405060708
    // becomes bytes 1 to 8.
    for (int shift = 56; shift >= 0; shift -= 8)
      out.push_back(static_cast<std::uint8_t>(w >> shift));
  }
  return out;
}

std::vector<std::string> encode_graph_ids(std::span<const std::uint64_t> histograms,
                                          std::uint64_t gates, std::uint64_t x_axis,
                                          std::uint64_t y_axis) {
  std::vector<std::string> ids;
  ids.reserve(histograms.size());
  for (std::uint64_t h : histograms) {
    // The histogram key comes first, so word 0 of each graph identifier is its own histogram.
    const std::uint64_t words[] = {h, gates, x_axis, y_axis};
    ids.push_back(encode(join_words(words)));
  }
  return ids;
}

core::Expected<std::uint64_t, ServerError> decode_key(std::string_view text,
                                                      std::optional<unsigned> word) {
  auto bytes = base64::decode(text);
  if (!bytes)
    return core::fail(ServerError::with_text(ServerErrorKind::Base64, bytes.error().message));
  const std::size_t n = word.value_or(0);
  // Word n is bytes 8n to 8n+7; bytes past it are ignored, so word 0 of a graph identifier reads
  // as an object identifier.
  const std::size_t need = 8 * n + 8;
  if (bytes->size() < need) {
    return core::fail(ServerError::with_text(
        ServerErrorKind::Base64, "Identifier too short: " + std::to_string(bytes->size()) +
                                     " bytes, word " + std::to_string(n) + " needs " +
                                     std::to_string(need)));
  }
  std::uint64_t key = 0;
  // Rebuilds the word most significant byte first, undoing join_words.
  for (std::size_t i = 8 * n; i < need; ++i) key = key << 8 | (*bytes)[i];
  return key;
}

core::Expected<std::uint64_t, ServerError> parse(std::string_view text) { return decode_key(text); }

core::Expected<std::uint64_t, ServerError> key(const core::GetChartRequest& request) {
  return decode_key(request.id);
}

}  // namespace plotforge::server::object_id
