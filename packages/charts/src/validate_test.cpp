/*
 * Table-driven tests of both validators. A passing case must return a request equal to its input,
 * and a failing one must give the exact kind and message. Several cases break more than one rule,
 * to show which check is reported first.
 */
#include "charts/validate.hpp"

#include <gtest/gtest.h>

namespace plotforge::charts {
namespace {

using core::Factor;
using core::Matrix;
using core::StoreChartRequest;
using core::StoreSeriesRequest;

// The name "cells" appears in the error-size message. Each legend key maps to a factor of the same
// name, so a row passes the legend check exactly when it is one of these keys.
StoreChartRequest chart(std::vector<std::string> legend_keys, Matrix data) {
  StoreChartRequest c;
  c.name = "cells";
  for (auto& k : legend_keys) c.legend[k] = Factor{k, "#f00"};
  c.data = std::move(data);
  return c;
}

TEST(ValidateMatrix, FirstFailingCheckDecides) {
  using Rows = std::vector<std::vector<double>>;
  struct Case {
    const char* name;
    StoreChartRequest chart;
    const char* error;  // null: passes
  };
  // Matrix fields go columns, row names, value rows, error rows. "errors row count first" also has
  // row names missing from the empty legend, yet the error count mismatch is reported. "legend
  // before shape" also has a short value list, yet the missing factor wins.
  const Case cases[] = {
      {"passes", chart({"a", "b"}, {{"x", "y"}, {"a", "b"}, Rows{{1, 2}, {3, 4}}, {}}), nullptr},
      {"errors with empty row pass", chart({"a"}, {{"x"}, {"a"}, Rows{{1}}, Rows{{}}}), nullptr},
      {"no rows, no values, any columns", chart({}, {{"x", "y"}, {}, Rows{}, {}}), nullptr},
      {"errors row count first", chart({}, {{"x"}, {"a", "b"}, Rows{{1}}, Rows{{1}, {2}}}),
       "invalid size of values and errors in cells"},
      {"error row length", chart({"a"}, {{"x", "y"}, {"a"}, Rows{{1, 2}}, Rows{{1}}}),
       "invalid size of values and errors in cells"},
      {"legend before shape", chart({"a"}, {{"x"}, {"a", "b"}, Rows{{1, 2}}, {}}),
       "missing factor b"},
      {"empty legend fails the first row", chart({}, {{"x"}, {"a", "b"}, Rows{{1}, {2}}, {}}),
       "missing factor a"},
      {"legend keys are case-sensitive", chart({"A"}, {{"x"}, {"a"}, Rows{{1}}, {}}),
       "missing factor a"},
      {"rows and value rows differ", chart({"a"}, {{"x"}, {"a"}, Rows{{1}, {2}}, {}}),
       "Invalid Matrix Shape"},
      {"value row against columns", chart({"a"}, {{"x", "y"}, {"a"}, Rows{{1}}, {}}),
       "Invalid Matrix Shape"},
  };
  for (const auto& c : cases) {
    // Names the failing case in the test output, since all cases share one loop.
    SCOPED_TRACE(c.name);
    auto r = validate_matrix(c.chart);
    if (!c.error) {
      ASSERT_TRUE(r);
      // Success must give back the request unchanged, not a normalised copy.
      EXPECT_EQ(*r, c.chart);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error(), (ChartsError{ChartsErrorKind::Charts, c.error}));
    }
  }
}

// The legend holds only "a", so a series with any other name fails the legend check.
StoreSeriesRequest series_chart(std::vector<core::Series> series) {
  StoreSeriesRequest s;
  s.name = "growth";
  s.legend["a"] = Factor{"a", "#00f"};
  s.data.series = std::move(series);
  return s;
}

TEST(ValidateSeries, FirstFailingCheckDecides) {
  using core::Annotation;
  using core::Series;
  using Anns = std::vector<Annotation>;
  struct Case {
    const char* name;
    StoreSeriesRequest chart;
    const char* error;
  };
  // The "missing factor" case also has a single point, showing the legend is checked before the
  // point count. In "series checked in order", z is also missing from the legend, but a fails
  // first on its single point. The annotation with an empty label passes: only its index is
  // checked.
  const Case cases[] = {
      {"no series", series_chart({}), nullptr},
      {"two points", series_chart({Series{"a", {{0, 1}, {1, 2}}, {}}}), nullptr},
      {"annotation on the last point",
       series_chart({Series{"a", {{0, 1}, {1, 2}}, Anns{{1, "top"}, {0, ""}}}}), nullptr},
      {"missing factor", series_chart({Series{"b", {{0, 1}}, {}}}), "missing factor b"},
      {"one point", series_chart({Series{"a", {{0, 1}}, {}}}),
       "series (a) must contain at least two points"},
      {"index equal to the point count",
       series_chart({Series{"a", {{0, 1}, {1, 2}}, Anns{{2, "x"}}}}),
       "cannot create annotation for point 2 which does not exist"},
      {"negative index", series_chart({Series{"a", {{0, 1}, {1, 2}}, Anns{{-1, "x"}}}}),
       "cannot create annotation for point -1 which does not exist"},
      {"series checked in order",
       series_chart({Series{"a", {{0, 1}}, {}}, Series{"z", {{0, 1}, {1, 1}}, {}}}),
       "series (a) must contain at least two points"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = validate_series(c.chart);
    if (!c.error) {
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.chart);
    } else {
      ASSERT_FALSE(r);
      // Every series failure carries kind SeriesChart, unlike the matrix kind Charts above.
      EXPECT_EQ(r.error(), (ChartsError{ChartsErrorKind::SeriesChart, c.error}));
    }
  }
}

}  // namespace
}  // namespace plotforge::charts
