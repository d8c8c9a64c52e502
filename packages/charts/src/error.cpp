/*
 * Gives a chart error two text forms: its message alone, and a debug form that puts its kind's
 * name before the quoted message, with NUL written in the short escape.
 */
#include "charts/error.hpp"

#include <core/debug_text.hpp>

namespace plotforge::charts {

const std::string& to_string(const ChartsError& error) { return error.message; }

std::string debug_string(const ChartsError& error) {
  // Kept as the name when the kind holds a value outside the three cases below.
  const char* name = "Charts";
  switch (error.kind) {
    case ChartsErrorKind::Charts:
      name = "Charts";
      break;
    case ChartsErrorKind::SeriesChart:
      name = "SeriesChart";
      break;
    case ChartsErrorKind::AddMatrix:
      name = "AddMatrix";
      break;
  }
  return core::debug_form(name, error.message, core::NulEscape::Short);
}

}  // namespace plotforge::charts
