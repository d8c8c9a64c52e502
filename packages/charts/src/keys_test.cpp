/*
 * Pins the exact key text for matrix and series charts, showing which inputs change it and which
 * don't.
 */
#include "charts/keys.hpp"

#include <gtest/gtest.h>

namespace plotforge::charts {
namespace {

using core::Factor;

core::StoreChartRequest sample_chart() {
  core::StoreChartRequest c;
  c.name = "Cells \"A\"";
  // Inserted so that sorting by name must put "ab" (key k1) before "b" (key k2) in the legend
  // piece.
  c.legend["k2"] = Factor{"b", "#0f0"};
  c.legend["k1"] = Factor{"ab", "#f00"};
  c.data.columns = {"x", "y"};
  c.data.rows = {"ab", "b"};
  // Shows the writer's number forms: 1 as 1.0, negative zero kept as -0.0, and 1e21 in exponent
  // form.
  c.data.values = {{1, 2.5}, {-0.0, 1e21}};
  return c;
}

TEST(ChartKeyText, PiecesJoinedWithoutSeparators) {
  core::StoreChartRequest c = sample_chart();
  EXPECT_EQ(
      chart_key_text(c),
      R"([{"name":"ab","color":"#f00"},{"name":"b","color":"#0f0"}])"
      R"(Cells "A")"
      R"({"columns":["x","y"],"rows":["ab","b"],"values":[[1.0,2.5],[-0.0,1e21]],"errors":null})");
  // With errors present, a one-value row and an empty row are written as [[0.5],[]].
  c.data.errors = std::vector<std::vector<double>>{{0.5}, {}};
  // Compares only the tail from the "errors" key, since the text before it is unchanged.
  EXPECT_EQ(chart_key_text(c).substr(chart_key_text(c).find("\"errors\"")),
            R"("errors":[[0.5],[]]})");
}

TEST(ChartKeyText, LegendKeysAndOrderPlayNoPart) {
  core::StoreChartRequest a = sample_chart();
  core::StoreChartRequest b = sample_chart();
  // Same factors under different keys, inserted in the opposite order, must give the same text.
  b.legend.clear();
  b.legend["zz"] = Factor{"ab", "#f00"};
  b.legend["aa"] = Factor{"b", "#0f0"};
  EXPECT_EQ(chart_key_text(a), chart_key_text(b));
}

core::StoreSeriesRequest sample_series() {
  core::StoreSeriesRequest s;
  s.name = "growth";
  s.legend["a"] = Factor{"a", "#00f"};
  s.data.series = {
      core::Series{"a", {{0, 1}, {2, 3.5}}, std::vector<core::Annotation>{{1, "peak\n"}}},
      core::Series{"a", {{1, 1}, {2, 2}}, std::nullopt}};
  return s;
}

TEST(SeriesChartKeyText, PiecesAndTitles) {
  core::StoreSeriesRequest s = sample_series();
  const std::string base =
      R"([{"name":"a","color":"#00f"}]growth{"series":[)"
      R"({"name":"a","values":[[0.0,1.0],[2.0,3.5]],"annotations":[[1,"peak\n"]]},)"
      R"({"name":"a","values":[[1.0,1.0],[2.0,2.0]],"annotations":null}]})";
  EXPECT_EQ(series_chart_key_text(s), base);
  // The titles are appended after the closing brace of the data object as "time" then "size".
  s.labels = core::ChartLabels{"time", "size"};
  EXPECT_EQ(series_chart_key_text(s), base + "timesize");
}

TEST(SeriesChartKeyText, LabelCases) {
  core::StoreSeriesRequest none = sample_series();
  core::StoreSeriesRequest nulls = none;
  // Labels with both titles empty must match having no labels at all.
  nulls.labels = core::ChartLabels{};
  core::StoreSeriesRequest x_only = none;
  x_only.labels = core::ChartLabels{"t", std::nullopt};
  core::StoreSeriesRequest y_only = none;
  y_only.labels = core::ChartLabels{std::nullopt, "t"};
  EXPECT_EQ(series_chart_key_text(none), series_chart_key_text(nulls));
  EXPECT_NE(series_chart_key_text(none), series_chart_key_text(x_only));
  // Both titles are joined without a separator, so these collide.
  EXPECT_EQ(series_chart_key_text(x_only), series_chart_key_text(y_only));
}

TEST(ChartLabelsJson, TextsOrNull) {
  core::JsonWriter w;
  write_chart_labels(w, core::ChartLabels{"a\"", std::nullopt});
  // The writer escapes the quote inside the x title and writes the empty y title as null.
  EXPECT_EQ(w.text(), R"({"x":"a\"","y":null})");
}

}  // namespace
}  // namespace plotforge::charts
