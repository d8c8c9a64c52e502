/*
 * Tests how State files values: each value sits under its content key in a cache of its own kind,
 * and a miss names the cache it missed. The tests also cover how graph parts are looked up
 * together, how a later store under a key replaces the earlier value without touching holders of
 * the old one, and how histogram identifiers are parsed back into keys.
 */
#include "state/state.hpp"

#include <gtest/gtest.h>

#include <core/part_keys.hpp>

#include "state/object_id.hpp"
#include "state/store_testing.hpp"

namespace plotforge::server {
namespace {

// Builds a histogram from its bin values and `res`, so the tables below stay short.
core::Histogram histogram(std::vector<float> values, std::uint32_t res) {
  core::Histogram h;
  h.values = std::move(values);
  h.res = res;
  return h;
}

// Checks that the error is a Cache miss and returns its text, so a test can compare the whole
// message.
std::string cache_kind(const ServerError& error) {
  EXPECT_EQ(error.kind, ServerErrorKind::Cache);
  return to_string(error);
}

TEST(State, ChartsAreFiledByContent) {
  State state(16);
  core::StoreChartRequest chart{"c", {{"a", {"A", "red"}}}, {{"x"}, {"a"}, {{1}}, std::nullopt}};
  // Storing the same content twice returns the same identifier, because the identifier comes from
  // the content and not from the order of inserts.
  const std::string id = testing::insert_chart(state, chart);
  EXPECT_EQ(testing::insert_chart(state, chart), id);
  EXPECT_EQ(id.size(), 12u);
  // The 12-character identifier parses back to the 64-bit key the chart is filed under.
  const std::uint64_t key = object_id::parse(id).value();
  auto stored = state.get_chart(key);
  ASSERT_TRUE(stored);
  EXPECT_EQ(**stored, chart);
  // The same key among the series charts is another cache.
  auto wrong = state.get_series_chart(key);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(cache_kind(wrong.error()), "Cache Error: series chart Not found in Cache");
  EXPECT_EQ(cache_kind(state.get_spectral_graph(key).error()),
            "Cache Error: spectral graph Not found in Cache");
  EXPECT_EQ(cache_kind(state.get_image(key).error()), "Cache Error: image Not found in Cache");

  core::ImageRecord image{"a", "b", "png"};
  (void)testing::insert_image(state, image);
  // The literal is the key this record is filed under, so a change to how image content is keyed
  // moves it and fails here.
  EXPECT_EQ(**state.get_image(0x356E050A9B92DF8EULL), image);
}

TEST(State, GraphPartsAndTheirLookup) {
  State state(16);
  core::GraphParts parts;
  parts.histograms = {histogram({1, 2}, 2), histogram({3, 4}, 2)};
  // A gate set with an empty gate list, which still gets a key and an entry of its own.
  parts.gates = core::GateSet{{}, 2};
  parts.x_axis = core::AxisScale{core::AxisKind::Log, {1, 10}, 0, 1024, 0};
  const std::uint64_t h0 = core::content_key(parts.histograms[0]);
  const std::uint64_t h1 = core::content_key(parts.histograms[1]);
  const std::uint64_t gates = core::content_key(*parts.gates);
  const std::uint64_t x = core::content_key(*parts.x_axis);
  state.insert_graph(key_graph_parts(parts));

  // An empty gate set is stored although identifiers carry 0 for it.
  auto all = state.get_graph_parts({{h0, h1}, gates, x, std::nullopt});
  ASSERT_TRUE(all) << to_string(all.error());
  ASSERT_EQ(all->histograms.size(), 2u);
  EXPECT_EQ(all->histograms[1]->histogram.values, (std::vector<float>{3, 4}));
  ASSERT_TRUE(all->gates);
  EXPECT_TRUE(all->gates->gates.empty());
  EXPECT_EQ(all->x_axis->kind, core::AxisKind::Log);
  EXPECT_FALSE(all->y_axis);

  // Parts whose key is left unset are not looked up, so they come back empty rather than as
  // misses.
  auto only = state.get_graph_parts({{h0}, std::nullopt, std::nullopt, std::nullopt});
  ASSERT_TRUE(only);
  EXPECT_FALSE(only->gates);
  EXPECT_FALSE(only->x_axis);

  // Each case names the first miss reported. The x axis is checked before the y axis, and the y
  // axis before the gates. For example, in the third case gates 997 and y axis 998 are both
  // absent, but the y axis is reported.
  const struct {
    GraphKeys keys;
    const char* message;
  } misses[] = {
      {{{h0, 12345, h1}, std::nullopt, 999, std::nullopt},
       "Cache Error: histogram Not found in Cache"},
      {{{h0}, std::nullopt, 999, 998}, "Cache Error: x axis Not found in Cache"},
      {{{h0}, 997, x, 998}, "Cache Error: y axis Not found in Cache"},
      {{{h0}, 997, x, std::nullopt}, "Cache Error: gates Not found in Cache"},
      // The y axes are their own cache: an x axis key is not found there.
      {{{h0}, std::nullopt, std::nullopt, x}, "Cache Error: y axis Not found in Cache"},
  };
  for (const auto& miss : misses) {
    auto r = state.get_graph_parts(miss.keys);
    ASSERT_FALSE(r) << miss.message;
    EXPECT_EQ(cache_kind(r.error()), miss.message);
  }
}

TEST(State, LaterStoreUnderTheSameKeyReplaces) {
  State state(16);
  core::GraphParts log;
  log.x_axis = core::AxisScale{core::AxisKind::Log, {1, 10, 100}, 0, 1024, 0};
  core::GraphParts biex;
  biex.x_axis = core::AxisScale{core::AxisKind::Biex, {1, 10, 100}, 0, 1024, 0};
  const std::uint64_t key = core::content_key(*log.x_axis);
  // The axis key does not depend on the kind, so the log and biex scales land under one key and
  // the second insert replaces the first.
  ASSERT_EQ(key, core::content_key(*biex.x_axis));
  state.insert_graph(key_graph_parts(log));
  state.insert_graph(key_graph_parts(biex));
  auto parts = state.get_graph_parts({{}, std::nullopt, key, std::nullopt});
  ASSERT_TRUE(parts);
  EXPECT_EQ(parts->x_axis->kind, core::AxisKind::Biex);

  // A histogram stored again gets a fresh lock; a holder of the earlier one
  // keeps it, smoothing state included.
  core::GraphParts first;
  first.histograms = {histogram({5}, 1)};
  const std::uint64_t h = core::content_key(first.histograms[0]);
  state.insert_graph(key_graph_parts(first));
  // The lookup hands out shared pointers to the stored locked histograms; `held` keeps the first
  // one alive.
  auto held = state.lookup_histograms({h}).value().at(0);
  held->histogram.smoothed =
      std::make_shared<const core::Smoothing>(core::Smoothing{{7}, core::KernelCache(1), 1});
  core::GraphParts again;
  again.histograms = {histogram({5}, 1)};
  state.insert_graph(key_graph_parts(again));
  auto fresh = state.lookup_histograms({h}).value().at(0);
  EXPECT_NE(fresh, held);
  EXPECT_FALSE(fresh->histogram.smoothed);
  EXPECT_TRUE(held->histogram.smoothed);
}

TEST(State, ParseHistogramKeysStopsAtTheFirstBadText) {
  const std::uint64_t keys[] = {1, 2};
  auto ids = object_id::encode_graph_ids(keys, 0, 0, 0);
  EXPECT_EQ(parse_histogram_keys(ids).value(), (std::vector<std::uint64_t>{1, 2}));
  // An empty list of texts parses to an empty key list, not to an error.
  EXPECT_TRUE(parse_histogram_keys({}).value().empty());
  // Parsing stops at the first text that fails and reports only that one.
  auto bad = parse_histogram_keys({ids[0], "AAAA", "+"});
  ASSERT_FALSE(bad);
  EXPECT_EQ(to_string(bad.error()), "Base64 Error: Identifier too short: 3 bytes, word 0 needs 8");
}

}  // namespace
}  // namespace plotforge::server
