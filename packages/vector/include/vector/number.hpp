// The one rule by which numbers become SVG text.
//
// A 32-bit float is written as the shortest decimal that reads back to the same
// float, in positional notation (never an exponent), without a fraction when it
// is whole, and with a leading "-" for every negative value including -0:
//   1024 -> "1024", 0.5 -> "0.5", -3.25 -> "-3.25", -0.0f -> "-0", 1e20f ->
//   "100000000000000000000".
// Non-finite values have no text: SVG output leaves out any element that would
// carry one (see Element::set_number).
#pragma once

#include <optional>
#include <string>

namespace plotforge::vector {

// Appends the text of a finite value to `out` and returns true; for NaN or an
// infinity appends nothing and returns false.
bool append_number(std::string& out, float value);

// The text of a finite value; none for NaN or an infinity.
[[nodiscard]] std::optional<std::string> format_number(float value);

// The shortest decimal text that reads back as the same 64-bit value, by the
// same positional rule (10 -> "10", -0.5 -> "-0.5", 1e22 -> "10000000000000000000000");
// "NaN", "inf" and "-inf" for the non-finite values. For label texts, not attributes.
[[nodiscard]] std::string shortest_text(double value);

}  // namespace plotforge::vector
