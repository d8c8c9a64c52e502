// The quoted, escaped form of a text used by the debug forms of the chart and
// spectral graph errors: "a\"b\n" for a, a double quote, b and a line feed.
#pragma once

#include <string>
#include <string_view>

namespace plotforge::charts {

// Double quotes around the text; the double quote, the backslash, tab, line
// feed, carriage return and NUL get a backslash escape, other control
// characters \u{hex}. Everything else is copied as it stands.
std::string quote_debug(std::string_view text);

}  // namespace plotforge::charts
