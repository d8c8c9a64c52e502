// Shortening of a chart text to the room it has: characters are dropped one
// at a time from the start (Pre) or the end (Post) until the rest plus an
// ellipsis fits, and the ellipsis marks the side that lost them.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace plotforge::charts {

enum class Shorten { FromStart, FromEnd };

// Width of a text in pixels, in the label's font.
using MeasureWidth = std::function<float(std::string_view)>;

// Texts longer than this many characters are cut to it before they are
// measured, and then always show the ellipsis.
inline constexpr std::size_t kMaxShownCharacters = 1024;

// The text to show for `text` in `max_width` pixels. White space (the
// Unicode White_Space property) is trimmed at both ends first. Texts are
// UTF-8; a character is one scalar value.
std::string shorten_text(std::string_view text, float max_width, Shorten side,
                         const MeasureWidth& width);

// `text` without White_Space characters at either end.
std::string_view trim_white_space(std::string_view text);

}  // namespace plotforge::charts
