// Errors of the vector output. Only text measuring can fail: it needs the
// default font whenever a family is not installed.
#pragma once

#include <string>

namespace plotforge::vector {

enum class VectorErrorKind {
  DefaultFontMissing,     // no installed font answers to the default family "Arial"
  DefaultFontUnreadable,  // the default font's file cannot be read or parsed
};

struct VectorError {
  VectorErrorKind kind;
  std::string detail;  // the file path, when one is involved
};

// "Text Error: " followed by what went wrong.
[[nodiscard]] std::string error_text(const VectorError& error);

}  // namespace plotforge::vector
