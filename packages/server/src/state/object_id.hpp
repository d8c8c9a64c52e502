// Identifier texts of stored objects.
//
// An object identifier is the 8 bytes of a content key, most significant
// first, in padded URL-safe base64: 12 characters. A graph identifier packs
// four keys (histogram, gate set, x axis, y axis; 0 for an absent part) the
// same way: 32 bytes, 44 characters. Word n of any identifier is its decoded
// bytes 8n to 8n+7, so a graph identifier also reads as an object identifier
// (of its histogram).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <core/expected.hpp>
#include <core/query.hpp>
#include <server/error.hpp>

namespace plotforge::server::object_id {

// Padded URL-safe base64 of `bytes`.
[[nodiscard]] std::string encode(std::span<const std::uint8_t> bytes);

// The object identifier of one key (12 characters).
[[nodiscard]] std::string encode_key(std::uint64_t key);

// 8 bytes per word, in list order, each word most significant byte first.
[[nodiscard]] std::vector<std::uint8_t> join_words(std::span<const std::uint64_t> words);

// One graph identifier per histogram key, in order; the three shared words
// follow each histogram key (0 for an absent part).
[[nodiscard]] std::vector<std::string> encode_graph_ids(std::span<const std::uint64_t> histograms,
                                                        std::uint64_t gates, std::uint64_t x_axis,
                                                        std::uint64_t y_axis);

// Success: word `word` of the identifier. Error: ServerError Base64 with the
// decoder's message when the text is not canonical padded base64url, or with
// "Identifier too short: {n} bytes, word {w} needs {8w+8}" when it decodes to
// too few bytes (the empty text included).
[[nodiscard]] core::Expected<std::uint64_t, ServerError> decode_key(
    std::string_view text, std::optional<unsigned> word = {});

// decode_key of word 0.
[[nodiscard]] core::Expected<std::uint64_t, ServerError> parse(std::string_view text);

// The key named by a chart query's `id` (word 0).
[[nodiscard]] core::Expected<std::uint64_t, ServerError> key(const core::GetChartRequest& request);

}  // namespace plotforge::server::object_id
