/*
 * Checks both text forms of each error kind, including escaping of quotes, newlines, backslashes
 * and a control byte in the debug form.
 */
#include "charts/error.hpp"

#include <gtest/gtest.h>

namespace plotforge::charts {
namespace {

TEST(ChartsError, DisplayIsTheMessageAloneAndDebugNamesTheKind) {
  struct Case {
    ChartsError error;
    const char* debug;
  };
  const Case cases[] = {
      {{ChartsErrorKind::Charts, "Invalid Matrix Shape"}, R"(Charts("Invalid Matrix Shape"))"},
      {{ChartsErrorKind::SeriesChart, "missing factor \"a\"\n"},
       R"(SeriesChart("missing factor \"a\"\n"))"},
      {{ChartsErrorKind::AddMatrix, "x\\y\x01"}, R"(AddMatrix("x\\y\u{1}"))"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.error), c.error.message);
    EXPECT_EQ(debug_string(c.error), c.debug);
  }
}

}  // namespace
}  // namespace plotforge::charts
