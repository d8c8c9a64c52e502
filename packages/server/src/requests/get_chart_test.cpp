#include "requests/get_chart.hpp"

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <charts/bar_chart.hpp>
#include <charts/keys.hpp>
#include <charts/pie_chart.hpp>
#include <charts/series_chart.hpp>
#include <charts/settings.hpp>
#include <spectral/spectral_graph.hpp>
#include <vector_testing/xml_error.hpp>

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

core::StoreChartRequest sample_chart() { return testing::sample_chart(Rows{{0.5, 0.5}, {}}); }

spectral::SpectralGraphModel sample_spectral() {
  return *spectral::spectral_graph_from_request(testing::sample_spectral());
}

struct Stored {
  SharedState state = State::create(100);
  std::string chart, series, spectral;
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
  q.width = 300;
  q.font_family = "Liberation Serif";
  // The errors have an empty row: fine for a pie, refused for bars.
  expect_svg_reply(
      testing::run_to_end(get_chart(s.state, q)),
      *charts::render_pie_chart(charts::prepare_pie_chart(sample_chart()), chart_settings(q)));
  q.chart_type = core::ChartType::Bar;
  auto bar = testing::run_to_end(get_chart(s.state, q));
  ASSERT_FALSE(bar);
  EXPECT_EQ(status_of(bar.error()), 500u);
  EXPECT_EQ(to_string(bar.error()),
            "Charts Error: Values and Errors matrices must match in dimensions");
}

TEST(GetChart, BarChartAndBoundedSize) {
  auto state = State::create(10);
  auto chart = sample_chart();
  chart.data.errors.reset();
  std::string id = testing::run_to_end([&]() -> boost::asio::awaitable<std::string> {
    auto store = co_await state->lock();
    co_return testing::insert_chart(*store, chart);
  }());
  core::GetChartRequest q;
  q.id = id;
  q.chart_type = core::ChartType::Bar;
  q.max = 3;
  q.show_errors = true;
  q.scale_type = core::ScaleType::Logarithmic;
  expect_svg_reply(testing::run_to_end(get_chart(state, q)),
                   *charts::render_bar_chart(*charts::prepare_bar_chart(chart), chart_settings(q)));
  // A width of four billion is cut to the largest side, not allocated.
  q.width = 4'000'000'000u;
  q.height = 4'000'000'000u;
  auto huge = testing::run_to_end(get_chart(state, q));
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
  expect_svg_reply(testing::run_to_end(get_series_chart(s.state, series)),
                   *charts::render_series_chart(charts::prepare_series_chart(sample_series()),
                                                series_chart_settings(series)));
  core::GetSpectralGraphRequest graph;
  graph.id = s.spectral;
  graph.width = 640;
  graph.height = 480;
  auto reply = testing::run_to_end(get_spectral_graph(s.state, graph));
  expect_svg_reply(
      reply, *spectral::render_spectral_graph(sample_spectral(), spectral_graph_settings(graph)));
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
  Case cases[] = {
      {"short id", testing::run_to_end(get_chart(s.state, chart_query("AAAA"))), 400,
       ServerErrorKind::Base64},
      {"empty id", testing::run_to_end(get_series_chart(s.state, series_query(""))), 400,
       ServerErrorKind::Base64},
      {"plus sign",
       testing::run_to_end(get_spectral_graph(s.state, spectral_query("NW4FCpuS34+="))), 400,
       ServerErrorKind::Base64},
      {"series id on the chart route",
       testing::run_to_end(get_chart(s.state, chart_query(s.series))), 404, ServerErrorKind::Cache},
      {"chart id on the series route",
       testing::run_to_end(get_series_chart(s.state, series_query(s.chart))), 404,
       ServerErrorKind::Cache},
      {"chart id on the spectral route",
       testing::run_to_end(get_spectral_graph(s.state, spectral_query(s.chart))), 404,
       ServerErrorKind::Cache},
  };
  for (auto& c : cases) {
    ASSERT_FALSE(c.result) << c.name;
    EXPECT_EQ(c.result.error().kind, c.kind) << c.name;
    EXPECT_EQ(status_of(c.result.error()), c.status) << c.name;
  }
  EXPECT_EQ(to_string(cases[3].result.error()), "Cache Error: chart Not found in Cache");
  EXPECT_EQ(to_string(cases[4].result.error()), "Cache Error: series chart Not found in Cache");
  EXPECT_EQ(to_string(cases[5].result.error()), "Cache Error: spectral graph Not found in Cache");
}

}  // namespace
}  // namespace plotforge::server
