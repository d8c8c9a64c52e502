// Bounds on a sum of 32-bit floats added one after the other, from its exact
// value: with them a caller can often tell on which side of a limit the
// rounded sum falls without adding the terms up again.
#pragma once

#include <cstddef>

namespace plotforge::charts {

// Two floats around the result of adding `nonzero_terms` non-zero floats in
// order (any order gives the same bounds), whose exact sum is `sum` and the
// sum of whose magnitudes is `magnitude`; `sum` and `magnitude` themselves
// may be off by up to `sum_error`. None (both NaN) when too many terms leave
// no useful bound.
struct FloatSumBounds {
  float low;
  float high;
};
[[nodiscard]] FloatSumBounds float_sum_bounds(double sum, double magnitude,
                                              std::size_t nonzero_terms, double sum_error);

}  // namespace plotforge::charts
