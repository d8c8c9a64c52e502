// Well-formed UTF-8 as Unicode defines it: no overlong forms, no surrogates,
// nothing above U+10FFFF. The one rule the JSON reader, the query text reader
// and the environment settings check text against.
#pragma once

#include <cstddef>
#include <string_view>

namespace plotforge::core {

// How the sequence that starts at text[i] (i < text.size()) reads.
struct Utf8Step {
  std::size_t length = 0;   // its bytes (1 for ASCII) when well formed, else 0
  std::size_t bad = 0;      // else: the maximal ill-formed subpart, at least 1 byte
  bool incomplete = false;  // else: whether the text ends inside the sequence
};
[[nodiscard]] Utf8Step utf8_step(std::string_view text, std::size_t i);

}  // namespace plotforge::core
