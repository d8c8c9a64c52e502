// The axis transform of a spectral graph: linear, logarithmic or
// biexponential, each with its own parameters (all required 64-bit numbers).
//
// This package knows only the values; reading and writing a Transform as JSON
// lives with the request records in core (core/requests.hpp).
#pragma once

#include <variant>

namespace plotforge::transforms {

struct Linear {
  double min = 0.0;  // value at the start of the axis
  double max = 0.0;  // value at the end of the axis
  bool operator==(const Linear&) const = default;
};

struct Log {
  double decades_offset = 0.0;  // lowest value of the axis (a value, not a count)
  double pos_decades = 0.0;     // the top of the axis is 10^pos_decades
  bool operator==(const Log&) const = default;
};

struct Biex {
  double max = 0.0;          // top value
  double neg_decades = 0.0;  // decades below zero
  double pos_decades = 0.0;  // decades above zero
  double width_basis = 0.0;  // negative; log10 of its magnitude is the width
  bool operator==(const Biex&) const = default;
};

// Tagged by "type" in JSON: "Linear", "Log", "Biex" (in this order).
struct Transform {
  std::variant<Linear, Log, Biex> kind;
  bool operator==(const Transform&) const = default;
};

}  // namespace plotforge::transforms
