// The error of the charts package: what a stored chart or series chart failed,
// when it was checked on store or turned into a bar chart model on request.
#pragma once

#include <string>

namespace plotforge::charts {

enum class ChartsErrorKind {
  Charts,       // a stored chart's matrix failed its check
  SeriesChart,  // a stored series chart failed its check
  AddMatrix,    // the errors matrix does not cover the values of a bar chart
};

struct ChartsError {
  ChartsErrorKind kind;
  std::string message;
  bool operator==(const ChartsError&) const = default;
};

// Display text: the message alone, whatever the kind.
const std::string& to_string(const ChartsError& error);

// Debug form: the kind's name, then the message quoted and escaped in
// parentheses, e.g. Charts("Invalid Matrix Shape").
std::string debug_string(const ChartsError& error);

}  // namespace plotforge::charts
