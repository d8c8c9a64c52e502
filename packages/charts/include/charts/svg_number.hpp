// 64-bit numbers in chart SVG text: the shortest decimal that reads back to
// the same 64-bit value, positional (never an exponent), no fraction when
// whole: 12, 0.5, -3.25, and 0.10000000149011612 for the 32-bit 0.1 widened.
// 32-bit numbers go through vector's number rule (<vector/number.hpp>).
#pragma once

#include <string>

namespace plotforge::charts {

// Appends the text of a finite value and returns true; appends nothing and
// returns false for NaN or an infinity (the caller then leaves its element out).
bool append_number64(std::string& out, double value);

}  // namespace plotforge::charts
