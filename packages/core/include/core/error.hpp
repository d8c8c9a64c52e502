// The error of the core package.
//
// Only histogram construction can fail inside core; everything else here
// either has no failure or reports "no value" through an optional.
#pragma once

#include <string>
#include <string_view>

namespace plotforge::core {

struct CoreError {
  enum class Kind {
    Histogram,  // an uploaded histogram that cannot be decoded; `message` says why
  };
  Kind kind = Kind::Histogram;
  std::string message;

  [[nodiscard]] static CoreError histogram(std::string message) {
    return {Kind::Histogram, std::move(message)};
  }
  friend bool operator==(const CoreError&, const CoreError&) = default;
};

// "Histogram Error: " followed by the message.
[[nodiscard]] std::string to_string(const CoreError& error);

// The variant name and the message as a quoted, escaped string literal:
// Histogram("Invalid Histogram Length: 4").
[[nodiscard]] std::string debug_string(const CoreError& error);

}  // namespace plotforge::core
