/*
 * Tests the three chart GET handlers against a real State: each SVG reply must equal what the
 * chart libraries render directly with the same settings, bad ids and wrong routes must map to
 * their statuses, drawing must be charged to and released from the work ledger, and large charts
 * must be drawn on a worker thread while small ones stay on the request's loop. Most tests share
 * one single-threaded RenderWorkers and a Stored fixture holding one chart of each kind.
 */
#include "requests/get_chart.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <functional>
#include <future>
#include <optional>

#include <charts/bar_chart.hpp>
#include <charts/keys.hpp>
#include <charts/pie_chart.hpp>
#include <charts/series_chart.hpp>
#include <charts/settings.hpp>
#include <spectral/spectral_graph.hpp>
#include <vector_testing/xml_error.hpp>

#include "admission/work_ledger.hpp"
#include "render/render_workers.hpp"
#include "requests/chart_settings.hpp"
#include "requests/get_series_chart.hpp"
#include "requests/get_spectral_graph.hpp"
#include "requests/handler_testing.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"
#include "state/store_testing.hpp"

namespace plotforge::server {
namespace {

using testing::Rows;
using testing::sample_series;

// One CPU thread for the charts drawn off the loop, for the whole run.
std::shared_ptr<RenderWorkers> workers() {
  // Function-local static: built on first use and kept for the run, so its thread starts only
  // once.
  static auto shared = std::make_shared<RenderWorkers>(1);
  return shared;
}

// The errors matrix has an empty second row, which pie charts accept and bar charts refuse.
core::StoreChartRequest sample_chart() { return testing::sample_chart(Rows{{0.5, 0.5}, {}}); }

spectral::SpectralGraphModel sample_spectral() {
  // Dereferenced unchecked: the sample request is expected to convert.
  return *spectral::spectral_graph_from_request(testing::sample_spectral());
}

struct Stored {
  SharedState state = State::create(100);
  std::string chart, series, spectral;
  // Inserts one chart, series chart and spectral graph under the store lock and keeps their ids
  // before the constructor returns.
  Stored() {
    const bool done = testing::run_to_end([this]() -> boost::asio::awaitable<bool> {
      auto store = co_await state->lock();
      chart = testing::insert_chart(*store, sample_chart());
      series = testing::insert_series_chart(*store, sample_series());
      spectral = testing::insert_spectral_graph(*store, sample_spectral());
      co_return true;
    }());
    EXPECT_TRUE(done);
  }
};

// Checks the status, the exact header list in order, the body against the expected SVG, that it
// parses as XML and that its root is svg.
void expect_svg_reply(const HandlerResult& reply, const std::string& body) {
  ASSERT_TRUE(reply) << to_string(reply.error());
  EXPECT_EQ(reply->status, 200u);
  const Headers want = {{"cache-control", "max-age=604800, immutable"},
                        {"content-type", "image/svg+xml"}};
  EXPECT_EQ(reply->headers, want);
  EXPECT_EQ(reply->body, body);
  EXPECT_EQ(vector::testing::xml_error(reply->body), "");
  pugi::xml_document doc;
  doc.load_buffer(reply->body.data(), reply->body.size());
  EXPECT_STREQ(doc.document_element().name(), "svg");
}

TEST(GetChart, DrawsTheStoredChartWithTheQuerySettings) {
  Stored s;
  core::GetChartRequest q;
  q.id = s.chart;
  q.chart_type = core::ChartType::Pie;
  // Width and font go through chart_settings, so the expected pie uses exactly the handler's
  // settings.
  q.width = 300;
  q.font_family = "Liberation Serif";
  // The errors have an empty row: fine for a pie, refused for bars.
  expect_svg_reply(
      testing::run_to_end(get_chart(s.state, workers(), q)),
      *charts::render_pie_chart(charts::prepare_pie_chart(sample_chart()), chart_settings(q)));
  // The same stored chart as bars fails in prepare_bar_chart and surfaces as a Charts error with
  // status 500.
  q.chart_type = core::ChartType::Bar;
  auto bar = testing::run_to_end(get_chart(s.state, workers(), q));
  ASSERT_FALSE(bar);
  EXPECT_EQ(status_of(bar.error()), 500u);
  EXPECT_EQ(to_string(bar.error()),
            "Charts Error: Values and Errors matrices must match in dimensions");
}

TEST(GetChart, BarChartAndBoundedSize) {
  auto state = State::create(10);
  auto chart = sample_chart();
  // Without an errors matrix the bar model prepares, so this test reaches a successful bar render.
  chart.data.errors.reset();
  std::string id = testing::run_to_end([&]() -> boost::asio::awaitable<std::string> {
    auto store = co_await state->lock();
    co_return testing::insert_chart(*store, chart);
  }());
  core::GetChartRequest q;
  q.id = id;
  q.chart_type = core::ChartType::Bar;
  // max, show_errors and the logarithmic scale all pass through chart_settings, so the expected
  // body is rendered with the same values.
  q.max = 3;
  q.show_errors = true;
  q.scale_type = core::ScaleType::Logarithmic;
  expect_svg_reply(testing::run_to_end(get_chart(state, workers(), q)),
                   *charts::render_bar_chart(*charts::prepare_bar_chart(chart), chart_settings(q)));
  // A width of four billion is cut to the largest side, not allocated.
  q.width = 4'000'000'000u;
  q.height = 4'000'000'000u;
  auto huge = testing::run_to_end(get_chart(state, workers(), q));
  ASSERT_TRUE(huge);
  EXPECT_NE(huge->body.find("width=\"" + std::to_string(charts::kMaxChartSide) + "\""),
            std::string::npos);
}

TEST(GetChartHandlers, SeriesAndSpectralGraphs) {
  Stored s;
  core::GetSeriesChartRequest series;
  series.id = s.series;
  series.annotation_color = "#abc";
  series.width = 500;
  // The expected SVGs come from the same samples and the same settings functions, so a change in
  // either handler's mapping shows as a body mismatch.
  expect_svg_reply(testing::run_to_end(get_series_chart(s.state, workers(), series)),
                   *charts::render_series_chart(charts::prepare_series_chart(sample_series()),
                                                series_chart_settings(series)));
  core::GetSpectralGraphRequest graph;
  graph.id = s.spectral;
  graph.width = 640;
  graph.height = 480;
  auto reply = testing::run_to_end(get_spectral_graph(s.state, workers(), graph));
  expect_svg_reply(
      reply, *spectral::render_spectral_graph(sample_spectral(), spectral_graph_settings(graph)));
  // Confirms the query's width reached the spectral SVG itself, not just that both sides agree.
  EXPECT_NE(reply->body.find("width=\"640\""), std::string::npos);
}

TEST(GetChartHandlers, IdentifierAndLookupFailures) {
  Stored s;
  struct Case {
    const char* name;
    HandlerResult result;
    unsigned status;
    ServerErrorKind kind;
  };
  auto chart_query = [](std::string id) {
    core::GetChartRequest q;
    q.id = std::move(id);
    return q;
  };
  auto series_query = [](std::string id) {
    core::GetSeriesChartRequest q;
    q.id = std::move(id);
    return q;
  };
  auto spectral_query = [](std::string id) {
    core::GetSpectralGraphRequest q;
    q.id = std::move(id);
    return q;
  };
  // Each handler runs while the array is built; ids are either malformed (400) or valid ids of
  // another kind of object, which the store does not find on that route (404).
  Case cases[] = {
      {"short id", testing::run_to_end(get_chart(s.state, workers(), chart_query("AAAA"))), 400,
       ServerErrorKind::Base64},
      {"empty id", testing::run_to_end(get_series_chart(s.state, workers(), series_query(""))), 400,
       ServerErrorKind::Base64},
      {"plus sign",
       testing::run_to_end(get_spectral_graph(s.state, workers(), spectral_query("NW4FCpuS34+="))),
       400, ServerErrorKind::Base64},
      {"series id on the chart route",
       testing::run_to_end(get_chart(s.state, workers(), chart_query(s.series))), 404,
       ServerErrorKind::Cache},
      {"chart id on the series route",
       testing::run_to_end(get_series_chart(s.state, workers(), series_query(s.chart))), 404,
       ServerErrorKind::Cache},
      {"chart id on the spectral route",
       testing::run_to_end(get_spectral_graph(s.state, workers(), spectral_query(s.chart))), 404,
       ServerErrorKind::Cache},
  };
  for (auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().kind, c.kind) << c.name;
    EXPECT_EQ(status_of(c.result.error()), c.status) << c.name;
  }
  // Cases 3 to 5 are the wrong-route lookups; each message names the kind that route looks for.
  EXPECT_EQ(to_string(cases[3].result.error()), "Cache Error: chart Not found in Cache");
  EXPECT_EQ(to_string(cases[4].result.error()), "Cache Error: series chart Not found in Cache");
  EXPECT_EQ(to_string(cases[5].result.error()), "Cache Error: spectral graph Not found in Cache");
}

// Large charts are drawn on a worker thread, small ones on the request's own
// loop: with the workers' only thread held, a large chart's request waits
// while its loop runs everything else, and answers the same SVG once the
// thread is free; a small one is answered on the loop meanwhile.
// A drawn chart is charged to the work ledger before it is drawn, and its
// reply keeps the SVG's bytes charged until it is dropped; a chart whose
// drawing could never fit the budget is refused before it is drawn, and one
// whose client left is not drawn at all.
TEST(GetChartHandlers, DrawingIsChargedToTheWorkLedger) {
  Stored s;
  core::GetChartRequest pie;
  pie.id = s.chart;
  pie.chart_type = core::ChartType::Pie;
  core::GetSeriesChartRequest series;
  series.id = s.series;
  core::GetSpectralGraphRequest spectral;
  spectral.id = s.spectral;
  using Call = std::function<boost::asio::awaitable<HandlerResult>(std::shared_ptr<WorkLedger>,
                                                                   RequestContext)>;
  // Each call takes the ledger and context, so the same charging checks run through all three
  // handlers.
  const std::pair<const char*, Call> cases[] = {
      {"pie chart",
       [&](auto work, auto context) { return get_chart(s.state, workers(), pie, work, context); }},
      {"series chart",
       [&](auto work, auto context) {
         return get_series_chart(s.state, workers(), series, work, context);
       }},
      {"spectral graph",
       [&](auto work, auto context) {
         return get_spectral_graph(s.state, workers(), spectral, work, context);
       }},
  };
  for (const auto& [name, call] : cases) {
    SCOPED_TRACE(name);
    // 64 MiB is ample for the samples; after success the ledger holds exactly the body size,
    // because draw_chart shrinks the lease to it and the reply holds it.
    auto ledger = WorkLedger::create(std::uint64_t{64} << 20);
    // Kept in an optional so the reply can be dropped mid-test to watch its charge go.
    std::optional<HandlerResult> reply = testing::run_to_end(call(ledger, {}));
    ASSERT_TRUE(*reply) << to_string(reply->error());
    EXPECT_EQ(ledger->in_use(), (*reply)->body.size());
    // Dropping the reply drops the lease it held, returning the ledger to zero.
    reply.reset();
    EXPECT_EQ(ledger->in_use(), 0u);

    // 1024 bytes is below chart_work_bytes for any chart (64 KiB fixed plus 1 KiB per item), so
    // charging is refused with 413 and nothing stays charged.
    auto small = WorkLedger::create(1024);
    auto refused = testing::run_to_end(call(small, {}));
    ASSERT_FALSE(refused);
    EXPECT_EQ(status_of(refused.error()), 413u);
    EXPECT_EQ(small->in_use(), 0u);

    // Nobody waits for it any more: it is not drawn.
    auto left = std::make_shared<std::atomic<bool>>(true);
    // The flag is already set, so draw_chart returns an empty 503 before charging or drawing
    // anything.
    auto dropped = testing::run_to_end(call(ledger, RequestContext(left, 7)));
    ASSERT_TRUE(dropped);
    EXPECT_EQ(dropped->status, 503u);
    EXPECT_TRUE(dropped->body.empty());
    EXPECT_EQ(ledger->in_use(), 0u);
  }
}

TEST(GetChartHandlers, LargeChartsAreDrawnOffTheLoop) {
  namespace asio = boost::asio;
  auto state = State::create(100);
  core::StoreChartRequest small_bar = sample_chart();
  // Errors dropped so both bar charts prepare.
  small_bar.data.errors.reset();
  core::StoreChartRequest big_bar = small_bar;
  big_bar.data.columns.clear();
  big_bar.data.values = {{}, {}};
  // 2000 columns plus 2000 values in each of two rows already exceed the 256 items drawn on the
  // loop.
  for (int c = 0; c < 2000; ++c) {
    big_bar.data.columns.push_back("c" + std::to_string(c));
    big_bar.data.values[0].push_back(c % 13);
    big_bar.data.values[1].push_back(c % 7);
  }
  core::StoreSeriesRequest big_series = sample_series();
  // Adds 1998 points, i from 2 to 1999, to the first series.
  for (int i = 2; i < 2000; ++i) big_series.data.series[0].values.push_back({1.0 * i, i % 17});
  core::StoreSpectralGraphRequest spectral_body = testing::sample_spectral();
  spectral_body.columns.clear();
  spectral_body.data[0].values.clear();
  // 600 columns with one value each in the first data row.
  for (int c = 0; c < 600; ++c) {
    spectral_body.columns.push_back("FL" + std::to_string(c));
    spectral_body.data[0].values.push_back({0.5, (c % 10) / 10.0});
  }
  auto big_spectral = *spectral::spectral_graph_from_request(spectral_body);
  std::string ids[4];
  testing::run_to_end([&]() -> asio::awaitable<bool> {
    auto store = co_await state->lock();
    ids[0] = testing::insert_chart(*store, small_bar);
    ids[1] = testing::insert_chart(*store, big_bar);
    ids[2] = testing::insert_series_chart(*store, big_series);
    ids[3] = testing::insert_spectral_graph(*store, big_spectral);
    co_return true;
  }());
  core::GetChartRequest small_query, big_query;
  small_query.id = ids[0];
  small_query.chart_type = core::ChartType::Bar;
  big_query.id = ids[1];
  big_query.chart_type = core::ChartType::Bar;
  core::GetSeriesChartRequest series_query;
  series_query.id = ids[2];
  core::GetSpectralGraphRequest spectral_query;
  spectral_query.id = ids[3];

  using Call = std::function<asio::awaitable<HandlerResult>(std::shared_ptr<RenderWorkers>)>;
  // off_the_loop says whether the reply must still be missing after the loop has run dry with the
  // worker blocked.
  struct Case {
    const char* name;
    Call call;
    bool off_the_loop;
    std::string body;
  } cases[] = {
      {"small bar chart", [&](auto w) { return get_chart(state, w, small_query); }, false,
       *charts::render_bar_chart(*charts::prepare_bar_chart(small_bar),
                                 chart_settings(small_query))},
      {"bar chart of 2000 columns", [&](auto w) { return get_chart(state, w, big_query); }, true,
       *charts::render_bar_chart(*charts::prepare_bar_chart(big_bar), chart_settings(big_query))},
      {"series of 2000 points", [&](auto w) { return get_series_chart(state, w, series_query); },
       true,
       *charts::render_series_chart(charts::prepare_series_chart(big_series),
                                    series_chart_settings(series_query))},
      {"spectral graph of 600 columns",
       [&](auto w) { return get_spectral_graph(state, w, spectral_query); }, true,
       *spectral::render_spectral_graph(big_spectral, spectral_graph_settings(spectral_query))},
  };
  for (const Case& c : cases) {
    asio::io_context io;
    // A fresh one-thread pool per case, so the blocking task below holds its only thread.
    auto held_workers = std::make_shared<RenderWorkers>(1);
    std::promise<void> free;
    // The shared future is captured by value, so the task keeps waiting on it until the promise is
    // set.
    held_workers->post_cpu([freed = free.get_future().share()] { freed.wait(); });
    std::optional<HandlerResult> got;
    asio::co_spawn(
        io, [&]() -> asio::awaitable<void> { got.emplace(co_await c.call(held_workers)); },
        asio::detached);
    // poll runs ready handlers without blocking until none remain: a small chart finishes here, a
    // large one stays suspended on the held worker.
    while (io.poll() > 0) {
    }
    // Only on-loop cases have a reply at this point.
    EXPECT_EQ(got.has_value(), !c.off_the_loop) << c.name;
    // Frees the worker thread; run then resumes the suspended request once its result is posted
    // back to io.
    free.set_value();
    io.run();
    ASSERT_TRUE(got) << c.name;
    expect_svg_reply(*got, c.body);
    held_workers.reset();  // joined before the loop it posts to goes
  }
}

}  // namespace
}  // namespace plotforge::server
