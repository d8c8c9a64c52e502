/*
 * Checks the graph and form query readers against exact client-facing messages and parsed values.
 * The refusal table compares whole message texts, so any change to wording, to the order in which
 * keys are read, or to how the parser counts positions shows up here. The other tests trace
 * accepted queries through `+` and percent escapes, empty and bare values, float spellings,
 * integer limits and bracket depth, and check that the form reader replaces bad bytes and ignores
 * fields it does not know.
 */
#include "core/query.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

// One refused graph query and the full message it must produce.
struct Refused {
  const char* query;
  std::string message;
};

TEST(GraphQuery, RefusalsCarryTheClientText) {
  // Keys are read in byte order, so in `ids=x&width=abc&height=99999999999` the `height` overflow
  // is reported before the bad `width`. In `ids%5B%5D=x` the encoded brackets are only decoded
  // after scanning, which gives the literal key `ids[]` and leaves `ids` absent. In
  // `ids=x&a=1&a[b]=2` the position 16 is the end of the query, because insertion runs only after
  // the whole pair has been parsed.
  const Refused cases[] = {
      {"", "missing field `ids`"},
      {"width=1", "missing field `ids`"},
      {"ids=a&ids=b", "Multiple values for one key: \"ids\""},
      {"ids=a&zz=1&zz=2", "Multiple values for one key: \"zz\""},
      {"ids=a&zz[q]=1&zz[q]=2", "Multiple values for one key: \"q\""},
      {"ids=x&show_axes=TRUE", "provided string was not `true` or `false`"},
      {"ids=x&width=abc&height=99999999999", "number too large to fit in target type"},
      {"ids=x&width=abc", "invalid digit found in string"},
      {"ids=x&width=-1", "invalid digit found in string"},
      {"ids=x&width=+", "invalid digit found in string"},
      {"ids=x&width=%205", "invalid digit found in string"},
      {"ids=x&pixel_ratio=two", "invalid float literal"},
      {"ids=x&pixel_ratio=1e", "invalid float literal"},
      {"ids%5B%5D=x", "missing field `ids`"},
      {"ids[]=x", "invalid type: sequence, expected a string"},
      {"ids[0]=x", "invalid type: sequence, expected a string"},
      {"ids[a]=x", "invalid type: map, expected a string"},
      {"ids=x&width[a]=1", "Expected: \"u32\", got a Map"},
      {"ids=x&show_gates[1]=1", "Expected: \"bool\", got an OrderedSequence"},
      {"ids=x&pixel_ratio[]=1", "Expected: \"f32\", got a Sequence"},
      {"ids=%FF", "invalid utf-8 sequence of 1 bytes from index 0"},
      {"ids=a%C3", "incomplete utf-8 byte sequence from index 1"},
      {"ids=a%E2%82x", "invalid utf-8 sequence of 2 bytes from index 1"},
      {"ids=x&a[]=1&a[b]=2", "Attempted to insert map value into non-map structure"},
      {"ids=x&a[b]=1&a[]=2", "Attempted to insert seq value into non-seq structure"},
      {"ids=x&a=1&a[]=2", "Attempted to insert seq value into non-seq structure"},
      {"ids=x&a[b]=1&a=2", "Multiple values for one key: \"a\""},
      {"ids=x&a=1&a[b]=2",
       "parsing failed with error: 'tried to insert a new key into Flat(\"1\")' at position: 16"},
      {"ids=x&a[",
       "parsing failed with error: 'query string ended before expected' at position: 8"},
      {"ids=x&a[b",
       "parsing failed with error: 'query string ended before expected' at position: 9"},
      {"ids=x&a[[b]]=1",
       "parsing failed with error: 'found another opening bracket before the closed bracket' at "
       "position: 8"},
      {"ids=x&a[\x01]=1", "parsing failed with error: 'unexpected character: \x01' at position: 8"},
      {"ids=x&a[b]c=1",
       "parsing failed with error: 'Unexpected character: 'c' found when parsing' at position: 10"},
  };
  // Every case must be refused; an accepted query is reported together with the message it should
  // have given, and the loop goes on.
  for (const Refused& c : cases) {
    auto r = read_graph_query(c.query);
    if (r) {
      ADD_FAILURE() << c.query << ": read, expected " << c.message;
      continue;
    }
    EXPECT_EQ(r.error().message, c.message) << c.query;
  }
  // A repeated key that holds a decoded bracket gets an explanatory note.
  auto bracketed = read_graph_query("ids=x&a%5Bb%5D=1&a%5Bb%5D=2");
  ASSERT_FALSE(bracketed);
  // `rfind(prefix, 0) == 0` tests only the start, so the note that follows the newline can change
  // without breaking this check.
  EXPECT_EQ(bracketed.error().message.rfind("Multiple values for one key: \"a[b]\"\n", 0), 0u);
}

TEST(GraphQuery, ValuesAndAbsence) {
  // Trace: `a+b%2Cc` decodes to `a b,c`; `width=` and the bare `show_axes` stay absent; `%2B5`
  // becomes `+5`, which reads as 5; `1e1` gives 10; `&&` is skipped; `unknown[x][y]` is ignored;
  // `zz=1=2` has the value `1=2` and is ignored.
  auto r = read_graph_query(
      "ids=a+b%2Cc&width=&height=%2B5&show_axes&show_gates=false&pixel_ratio=1e1&"
      "plot_types=&background_color=%23fff&seeker_location=1,2&&unknown[x][y]=z&zz=1=2");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(r->ids, "a b,c");
  EXPECT_FALSE(r->width);
  EXPECT_EQ(r->height, 5u);
  EXPECT_FALSE(r->show_axes);
  EXPECT_EQ(r->show_gates, false);
  EXPECT_EQ(r->pixel_ratio, 10.0f);
  EXPECT_FALSE(r->plot_types);
  EXPECT_EQ(r->background_color, "#fff");
  EXPECT_EQ(r->seeker_location, "1,2");

  // A bare `ids` gives an empty but present id, unlike the optional fields; `width=0` is present
  // as zero.
  auto empty_ids = read_graph_query("ids&width=0");
  ASSERT_TRUE(empty_ids);
  EXPECT_EQ(empty_ids->ids, "");
  EXPECT_EQ(empty_ids->width, 0u);

  // NaN spellings are matched without regard to case, and a sign in front is dropped.
  for (const char* nan : {"nan", "NaN", "-nan"}) {
    auto n = read_graph_query(std::string("ids=x&pixel_ratio=") + nan);
    ASSERT_TRUE(n) << nan;
    EXPECT_TRUE(std::isnan(*n->pixel_ratio));
  }
  for (auto [text, want] :
       {std::pair{".5", 0.5f}, std::pair{"-.5e1", -5.0f}, std::pair{"%2B1.", 1.0f}}) {
    auto r = read_graph_query(std::string("ids=x&pixel_ratio=") + text);
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(*r->pixel_ratio, want) << text;
  }
  auto inf = read_graph_query("ids=x&pixel_ratio=-Infinity");
  ASSERT_TRUE(inf);
  EXPECT_EQ(*inf->pixel_ratio, -INFINITY);
  // 1e40 is beyond float range and becomes infinity on the out-of-range path; 4294967295 is the
  // largest width accepted.
  auto big = read_graph_query("ids=x&pixel_ratio=1e40&width=4294967295");
  ASSERT_TRUE(big);
  EXPECT_EQ(*big->pixel_ratio, INFINITY);
  EXPECT_EQ(big->width, 4294967295u);

  // Deep brackets beyond the limit become one literal key, never a failure.
  EXPECT_TRUE(read_graph_query("ids=x&a[1][2][3][4][5][6][[7]=v&a[1][2][3][4][5][6]=w"));
  // Five bracket levels are read (b to f), and `[g]` becomes one literal key. The repeated pair is
  // therefore named `[g]`, and because that name holds a bracket the note is added.
  auto repeated = read_graph_query("ids=x&a[b][c][d][e][f][g]=v&a[b][c][d][e][f][g]=w");
  ASSERT_FALSE(repeated);
  EXPECT_EQ(repeated.error().message.rfind("Multiple values for one key: \"[g]\"\n", 0), 0u);
}

TEST(FormQuery, ChartQueries) {
  // `other` repeats but is not a field, so it is ignored. `label_color=` gives a present empty
  // string. `%FF` is not refused as it is in graph reading; the bad byte becomes the three
  // replacement bytes.
  auto chart = read_form_query<GetChartRequest>(
      "id=x&chart_type=Bar&label_color=&ellipsis_style=Post&scale_type=Logarithmic&max=2.5&"
      "other=1&other=2&font_family=A+%C3%A9%FF");
  ASSERT_TRUE(chart) << chart.error().message;
  EXPECT_EQ(chart->chart_type, ChartType::Bar);
  EXPECT_EQ(chart->label_color, "");
  EXPECT_EQ(chart->ellipsis_style, EllipsisStyle::Post);
  EXPECT_EQ(chart->scale_type, ScaleType::Logarithmic);
  EXPECT_EQ(chart->max, 2.5);
  EXPECT_EQ(chart->font_family, "A \xC3\xA9\xEF\xBF\xBD");

  // Each is refused for one reason: lowercase `pie`, empty width, width given twice, missing id,
  // missing chart_type, empty query, `yes` for a bool, empty max, non-numeric max, id given twice.
  for (const char* refused :
       {"id=x&chart_type=pie", "id=x&chart_type=Pie&width=", "id=x&chart_type=Pie&width=1&width=2",
        "chart_type=Pie", "id=x", "", "id=x&chart_type=Pie&show_labels=yes",
        "id=x&chart_type=Pie&max=", "id=x&chart_type=Pie&max=abc", "id=x&chart_type=Pie&id=y"}) {
    EXPECT_FALSE(read_form_query<GetChartRequest>(refused)) << refused;
  }
  // A leading `+` (here `%2B`) is accepted by parse_unsigned.
  EXPECT_TRUE(read_form_query<GetChartRequest>("id=x&chart_type=Pie&width=%2B7"));

  auto series =
      read_form_query<GetSeriesChartRequest>("id=s&annotation_color=red&show_errors=true");
  ASSERT_TRUE(series);
  EXPECT_EQ(series->annotation_color, "red");
  EXPECT_EQ(series->show_errors, true);
  // Not a field of this record: ignored however often it repeats.
  EXPECT_TRUE(read_form_query<GetSeriesChartRequest>("id=s&chart_type=Pie&chart_type=Bar"));

  // Empty pairs are skipped; `id=` fills the required id with empty text, and that counts as seen.
  auto spectral = read_form_query<GetSpectralGraphRequest>("&&id=&width=3&");
  ASSERT_TRUE(spectral);
  EXPECT_EQ(spectral->id, "");
  EXPECT_EQ(spectral->width, 3u);
  EXPECT_FALSE(read_form_query<GetImageRequest>(""));
  // `%3D` is percent-decoded by its hex digits; the rest of the id is copied as it stands.
  EXPECT_EQ(read_form_query<GetImageRequest>("id=NW4FCpuS344%3D")->id, "NW4FCpuS344=");
}

}  // namespace
}  // namespace plotforge::core
