// Shared by the readers that turn decimal texts into floating-point values.
#pragma once

#include <string_view>

namespace plotforge::core::json {

// For a decimal literal that std::from_chars reported out of range: true when
// it is too large (an overflow), false when it is too small and rounds to zero.
// `text` is [sign] digits [. digits] [(e|E) [sign] digits], at least one digit.
bool overflows(std::string_view text);

}  // namespace plotforge::core::json
