// The saturating float-to-integer conversion (NaN -> 0, out-of-range values
// clamped, others truncated toward zero). It lives in transforms, the bottom
// package, so that both packages share one definition.
#pragma once

#include <transforms/saturate.hpp>

namespace plotforge::core {
using transforms::saturate_cast;
}  // namespace plotforge::core
