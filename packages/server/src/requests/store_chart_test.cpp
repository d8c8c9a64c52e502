/*
 * Tests the chart, series chart and spectral graph store handlers together. The first test checks
 * that each reply is the expected JSON with href and id. It checks that storing the same body
 * twice gives the same reply, and that each identifier parses back to a stored entry. The second
 * test checks that bodies failing their check are refused as 400 Request errors with the module's
 * message, and that nothing is stored for them.
 */
#include "requests/store_chart.hpp"

#include <gtest/gtest.h>

#include <charts/keys.hpp>
#include <core/content_key.hpp>
#include <spectral/spectral_graph.hpp>

#include "requests/handler_testing.hpp"
#include "requests/store_series_chart.hpp"
#include "requests/store_spectral_graph.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {
namespace {

using testing::Rows;
using testing::sample_chart;
using testing::sample_series;
using testing::sample_spectral;

// Takes the State lock inside a coroutine driven by run_to_end, then returns what `lookup` says
// about the locked store.
bool stored(const SharedState& state, auto lookup) {
  return testing::run_to_end([&]() -> boost::asio::awaitable<bool> {
    auto store = co_await state->lock();
    co_return lookup(*store);
  }());
}

// Builds the expected reply by hand, with href before id, so that the order written by
// store_response is checked too.
std::string reply_text(const std::string& base, const char* path, const std::string& id) {
  return "{\"href\":\"" + base + path + "?id=" + id + "\",\"id\":\"" + id + "\"}";
}

TEST(StoreChartHandlers, AnswerHrefAndIdOfTheContentKey) {
  auto state = State::create(100);
  const std::string base = Config{}.base_url();

  // Each identifier is encoded from the same key function that its handler uses. An equal reply
  // body therefore shows that the handler keyed the content it was given.
  const std::string chart_id = object_id::encode_key(charts::chart_id(sample_chart()));
  const std::string series_id = object_id::encode_key(charts::series_chart_id(sample_series()));
  const std::string spectral_id = object_id::encode_key(
      spectral::spectral_graph_id(*spectral::spectral_graph_from_request(sample_spectral())));
  // The identifiers of the samples, checked against an independent SipHash-1-3
  // of their canonical texts, so that a change of the texts or the hash shows.
  EXPECT_EQ(chart_id, "QuMagVxaqX4=");
  EXPECT_EQ(series_id, "1iC04gD-JQ4=");
  EXPECT_EQ(spectral_id, "SoH-Wih_1CQ=");

  // The second pass stores identical content again; the reply must not change, so a repeated key
  // answers the same href and id.
  for (int twice = 0; twice < 2; ++twice) {
    auto chart = testing::run_to_end(store_chart(Config{}, state, sample_chart()));
    ASSERT_TRUE(chart);
    EXPECT_EQ(chart->status, 200u);
    EXPECT_EQ(chart->header("content-type"), "application/json");
    EXPECT_EQ(chart->body, reply_text(base, "/charts", chart_id));

    auto series = testing::run_to_end(store_series_chart(Config{}, state, sample_series()));
    ASSERT_TRUE(series);
    EXPECT_EQ(series->body, reply_text(base, "/series", series_id));

    auto graph = testing::run_to_end(store_spectral_graph(Config{}, state, sample_spectral()));
    ASSERT_TRUE(graph);
    EXPECT_EQ(graph->body, reply_text(base, "/spectral", spectral_id));
  }
  // Each identifier is parsed back to its key, which must then find the entry that was stored
  // under that key.
  EXPECT_TRUE(stored(
      state, [&](State& s) { return s.get_chart(*object_id::parse(chart_id)).has_value(); }));
  EXPECT_TRUE(stored(state, [&](State& s) {
    return s.get_series_chart(*object_id::parse(series_id)).has_value();
  }));
  EXPECT_TRUE(stored(state, [&](State& s) {
    return s.get_spectral_graph(*object_id::parse(spectral_id)).has_value();
  }));

  // Absent labels and an empty labels object store the same spectral graph.
  auto with_labels = sample_spectral();
  // An empty ChartLabels must key like absent labels. The reply therefore names the spectral graph
  // that is already stored.
  with_labels.labels = core::ChartLabels{};
  auto again = testing::run_to_end(store_spectral_graph(Config{}, state, with_labels));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, reply_text(base, "/spectral", spectral_id));
}

TEST(StoreChartHandlers, RefuseBodiesThatFailTheirCheckAndStoreNothing) {
  auto state = State::create(100);
  auto bad_shape = sample_chart();
  // The first row has one value against two columns, so validate_matrix refuses the shape.
  bad_shape.data.values = Rows{{1}, {3, 4}};
  auto one_point = sample_series();
  // resize(1) leaves one point, below the two that a series must have.
  one_point.data.series[0].values.resize(1);
  auto long_data = sample_spectral();
  // A third value pair against the two columns gives the data length of 3 that appears in the
  // message.
  long_data.data[0].values.push_back({1, 1});

  struct Case {
    HandlerResult result;
    const char* text;
  };
  Case cases[] = {
      {testing::run_to_end(store_chart(Config{}, state, bad_shape)),
       "Request Error: Charts Error: Invalid Matrix Shape"},
      {testing::run_to_end(store_series_chart(Config{}, state, one_point)),
       "Request Error: Charts Error: series (a) must contain at least two points"},
      {testing::run_to_end(store_spectral_graph(Config{}, state, long_data)),
       "Request Error: SpectralGraph Error: Data length 3 does not match column length 2"},
  };
  // Every refusal is a Request error with status 400. Its text nests the module's error inside
  // "Request Error: ".
  for (auto& c : cases) {
    ASSERT_FALSE(c.result);
    EXPECT_EQ(c.result.error().kind, ServerErrorKind::Request);
    EXPECT_EQ(status_of(c.result.error()), 400u);
    EXPECT_EQ(to_string(c.result.error()), c.text);
  }
  // The spectral case is not probed, because its key comes from a model that the refused request
  // never yields.
  EXPECT_FALSE(stored(state, [&](State& s) {
    return s.get_chart(charts::chart_id(bad_shape)).has_value() ||
           s.get_series_chart(charts::series_chart_id(one_point)).has_value();
  }));
}

}  // namespace
}  // namespace plotforge::server
