/*
 * Tests store_graph end to end against a fresh State. It checks the reply's JSON shape and that
 * one identifier is returned per histogram. It checks that every returned identifier finds its
 * stored histogram and that a repeated request gives the same reply. It checks that equivalent
 * axis and gate inputs share identifiers. Refused axes or histograms answer their error and status
 * and leave the store without their histograms.
 */
#include "requests/store_graph.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include <gtest/gtest.h>

#include "requests/handler_testing.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {
namespace {

// Runs store_graph with a default Config and no work ledger, so nothing is charged for the upload.
HandlerResult run(SharedState state, core::StoreGraphRequest request) {
  return testing::run_to_end(store_graph(Config{}, state, std::move(request)));
}

// An axis of the given type with the parameters {0, 1, 2} and the remaining fields empty.
core::RequestTransform axis(std::string ty) { return {std::move(ty), {0, 1, 2}, {}, {}}; }

// Three uncompressed histograms, each of four copies of one value.
core::StoreGraphRequest three_histograms() {
  core::StoreGraphRequest r;
  for (float v : {1.0f, 2.0f, 3.0f}) r.histograms.push_back({{v, v, v, v}, 2, false});
  return r;
}

// The ids of a reply body {"ids":[...],"href":...}.
std::vector<std::string> ids_of(const std::string& body) {
  std::vector<std::string> ids;
  const std::size_t end = body.find(']');
  // Each id lies between a pair of quotes after '['. Setting `at` to the closing quote makes the
  // next find start past it. For ["A","B"] this yields A, then B, skipping the comma. For [] the
  // first quote found belongs to "href", which lies past ']', so no id is read.
  for (std::size_t at = body.find('"', body.find('[')); at < end; at = body.find('"', at + 1)) {
    const std::size_t close = body.find('"', at + 1);
    ids.push_back(body.substr(at + 1, close - at - 1));
    at = close;
  }
  return ids;
}

TEST(StoreGraph, AnswersOneIdPerHistogramAndStoresTheParts) {
  auto state = State::create(100);
  auto reply = run(state, three_histograms());
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->status, 200u);
  EXPECT_EQ(reply->header("content-type"), "application/json");
  const auto ids = ids_of(reply->body);
  ASSERT_EQ(ids.size(), 3u);
  for (const std::string& id : ids) {
    // Words 1 to 3 are the gate set, the x axis and the y axis. All are 0 because the request has
    // none of them.
    EXPECT_EQ(id.size(), 44u);
    for (unsigned word = 1; word < 4; ++word) EXPECT_EQ(*object_id::decode_key(id, word), 0u);
  }
  // The href is the default Config base URL followed by "/graph".
  EXPECT_EQ(reply->body.substr(reply->body.find("\"href\"")),
            "\"href\":\"https://127.0.0.1:3001/graph\"}");
  EXPECT_EQ(reply->body.rfind("{\"ids\":[", 0), 0u);

  // Every identifier names a stored histogram.
  boost::asio::io_context io;
  // The check runs on its own io_context and uses a future, because the store must be read under
  // its lock. All three keys are looked up in one call.
  auto found = boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<bool> {
        auto store = co_await state->lock();
        std::vector<std::uint64_t> keys;
        for (const auto& id : ids) keys.push_back(*object_id::parse(id));
        co_return store->lookup_histograms(keys).has_value();
      },
      boost::asio::use_future);
  io.run();
  EXPECT_TRUE(found.get());

  // The same request again answers the same identifiers.
  auto again = run(state, three_histograms());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->body, reply->body);
}

TEST(StoreGraph, EquivalentRequestsShareIdentifiers) {
  auto state = State::create(100);
  auto with_axes = [](std::string x_type, std::optional<std::vector<core::RequestGate>> gates) {
    core::StoreGraphRequest r = three_histograms();
    r.x_axis = core::Parameter{axis(std::move(x_type))};
    r.gates = std::move(gates);
    return r;
  };
  auto a = run(state, with_axes("Linear", std::vector<core::RequestGate>{}));
  auto b = run(state, with_axes("linear", std::nullopt));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->body, b->body);  // empty gates and no gates: both word 0; case of the type ignored
  const auto ids = ids_of(a->body);
  // Word 2 is the x axis, which is non-zero once an axis is given.
  EXPECT_NE(*object_id::decode_key(ids[0], 2), 0u);

  auto gated =
      with_axes("linear", std::vector<core::RequestGate>{{{0, 0}, "polygon", {{{1, 2}}, 0}}});
  auto c = run(state, std::move(gated));
  ASSERT_TRUE(c);
  // A single polygon gate makes the gate word non-zero.
  EXPECT_NE(*object_id::decode_key(ids_of(c->body)[0], 1), 0u);

  core::StoreGraphRequest none;
  none.x_axis = core::Parameter{axis("log")};
  auto d = run(state, std::move(none));
  ASSERT_TRUE(d);
  // With no histograms the ids array is empty, even though an x axis was given.
  EXPECT_EQ(d->body, "{\"ids\":[],\"href\":\"https://127.0.0.1:3001/graph\"}");
}

TEST(StoreGraph, RefusalsStoreNothing) {
  auto state = State::create(100);
  core::StoreGraphRequest bad_axis = three_histograms();
  // "logarithmic" is refused as a type, while "log" is accepted below.
  bad_axis.y_axis = core::Parameter{axis("logarithmic")};
  auto a = run(state, std::move(bad_axis));
  ASSERT_FALSE(a);
  EXPECT_EQ(to_string(a.error()), "Request Error: Transform type: logarithmic is not supported");
  EXPECT_EQ(status_of(a.error()), 400u);

  core::StoreGraphRequest bad_histogram = three_histograms();
  bad_histogram.x_axis = core::Parameter{axis("linear")};
  // Three values give the length that the core histogram check refuses. A Core error maps to 500.
  bad_histogram.histograms[1] = {{1, 2, 3}, 2, false};
  auto b = run(state, std::move(bad_histogram));
  ASSERT_FALSE(b);
  EXPECT_EQ(to_string(b.error()), "Core Error: Histogram Error: Invalid Histogram Length: 3");
  EXPECT_EQ(status_of(b.error()), 500u);

  // Nothing of either request reached the store.
  core::StoreGraphRequest probe = three_histograms();
  // The first histogram is the same in both refused requests. Its key is therefore what either
  // request would have stored.
  auto parts = core::convert_graph_request(probe);
  ASSERT_TRUE(parts);
  boost::asio::io_context io;
  auto found = boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<bool> {
        auto store = co_await state->lock();
        const std::vector<std::uint64_t> keys{
            *object_id::parse(graph_ids(key_graph_parts(*parts))[0])};
        co_return store->lookup_histograms(keys).has_value();
      },
      boost::asio::use_future);
  io.run();
  EXPECT_FALSE(found.get());
}

}  // namespace
}  // namespace plotforge::server
