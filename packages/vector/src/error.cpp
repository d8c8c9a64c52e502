/*
 * Builds the message for a VectorError: a fixed prefix, a sentence chosen by the error kind, then
 * the detail in parentheses when it is not empty.
 */
#include "vector/error.hpp"

namespace plotforge::vector {

std::string error_text(const VectorError& error) {
  std::string text = "Text Error: ";
  switch (error.kind) {
    case VectorErrorKind::DefaultFontMissing:
      text += "the default font Arial is not installed";
      break;
    case VectorErrorKind::DefaultFontUnreadable:
      text += "the default font Arial cannot be loaded";
      break;
  }
  if (!error.detail.empty()) text += " (" + error.detail + ")";
  return text;
}

}  // namespace plotforge::vector
