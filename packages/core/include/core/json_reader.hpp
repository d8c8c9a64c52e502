// A strict JSON reader that decodes straight into typed records, driven by
// each record's field list (see src/requests/). It walks the body once without
// copying it, refuses what the records do not allow instead of converting it,
// and skips undeclared values iteratively, so input nesting never becomes
// native recursion.
//
// Limits against bad input: arrays and objects read into values may nest at
// most kMaxDepth levels (the body's outermost value is level 1); values skipped
// under undeclared keys may nest arbitrarily deep but must be well formed.
// Strings must be valid UTF-8 with valid escapes (no lone surrogates).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace plotforge::core {

inline constexpr int kMaxJsonDepth = 127;

// A decoding failure. `message` names what was wrong and, where it applies,
// the field and record concerned; `offset` is the byte offset in the body at
// which reading stopped.
struct JsonError {
  std::string message;
  std::size_t offset = 0;
  std::size_t line = 1;    // 1-based
  std::size_t column = 1;  // 1-based, in bytes
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

// The message followed by " at line L column C".
[[nodiscard]] std::string to_string(const JsonError& error);

}  // namespace plotforge::core
