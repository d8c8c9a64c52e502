// Shortening of a chart text to the room it has: characters are dropped one
// at a time from the start (Pre) or the end (Post) until the rest plus an
// ellipsis fits, and the ellipsis marks the side that lost them.
#pragma once

#include <string>
#include <string_view>

#include <core/expected.hpp>
#include <vector/error.hpp>

namespace plotforge::charts {

enum class Shorten { FromStart, FromEnd };

// The text to show for `text` in `max_width` pixels, measured in `family` at
// `font_size` pixels. White space (the Unicode White_Space property) is
// trimmed at both ends first. Texts are UTF-8; a character is one scalar value.
// Each text is laid out at most twice, plus, rarely, once more from a cut
// whose width lies within rounding of the room, so the time grows with the
// length of the text and the memory does not.
// Error: the text measuring's, when the default font cannot be had.
[[nodiscard]] core::Expected<std::string, vector::VectorError> shorten_text(
    std::string_view text, float max_width, Shorten side, std::string_view family, float font_size);

// `text` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace plotforge::charts
