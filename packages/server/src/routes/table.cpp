/*
 * Builds the service's route table from the configuration, the render workers and the shared
 * state. Store routes decode a JSON body with decode_body, and get routes decode a form query with
 * decode_query. The helpers store and get_drawn bind config, state, workers and work ledger into
 * each handler, so the route templates pass only the record and request context. The graph store
 * and get-graph routes are written out by hand because they need the work ledger, the context or
 * the whole renderer. finish_routes then wraps the table in the CORS policy built from the allowed
 * origins.
 */
#include "routes/table.hpp"

#include "requests/get_chart.hpp"
#include "requests/get_graph.hpp"
#include "requests/get_image.hpp"
#include "requests/get_series_chart.hpp"
#include "requests/get_spectral_graph.hpp"
#include "requests/store_chart.hpp"
#include "requests/store_graph.hpp"
#include "requests/store_images.hpp"
#include "requests/store_series_chart.hpp"
#include "requests/store_spectral_graph.hpp"

#include <core/query.hpp>
#include <core/requests_decode.hpp>

namespace plotforge::server {
namespace {

template <class Record>
std::optional<Record> decode_body(std::string_view body, std::string& message) {
  // The decode error becomes text only on failure; message is left untouched when the body
  // decodes.
  auto record = core::decode_json<Record>(body);
  if (!record) {
    message = core::to_string(record.error());
    return std::nullopt;
  }
  return std::move(*record);
}

boost::asio::awaitable<RouteResult> get_graph_route(std::string query, SharedState state,
                                                    GraphRenderer renderer,
                                                    RequestContext context) {
  // get_graph answers a HandlerResult, and to_route_result turns a failure into a Server refusal
  // that the rejection handler can map.
  co_return to_route_result(co_await server::get_graph(std::move(query), std::move(state),
                                                       std::move(renderer), std::move(context)));
}

// Form queries refuse as invalid queries without a message.
template <class Record>
std::optional<Record> decode_query(std::string_view query) {
  auto record = core::read_form_query<Record>(query);
  // The read error is dropped because QueryRoute refuses every failure as InvalidQuery, which
  // carries no detail.
  if (!record) return std::nullopt;
  return std::move(*record);
}

// A get route whose handler works off the I/O loops (a large drawing, an
// image file's read): it gets the shared State, the render workers, the query
// record and the work ledger its bytes are charged to, in the request's
// context.
template <class Record, class Handler>
Route get_drawn(const SharedState& state, const GraphRenderer& renderer, std::string word,
                Handler handler) {
  // state, workers and work are captured by value, so the route keeps its own copies after routes
  // returns.
  return QueryRoute<Record>(std::move(word), decode_query<Record>,
                            [state, workers = renderer.workers, work = renderer.work, handler](
                                Record record, RequestContext context) {
                              return handler(state, workers, std::move(record), work,
                                             std::move(context));
                            });
}

// A store route whose handler gets its own Config copy and the shared State.
template <class Record, class Handler>
Route store(const Config& config, const SharedState& state, std::string word, PathRest rest,
            Handler handler) {
  // config is captured by value, so the route keeps it after routes returns even though this
  // helper received a reference.
  return StoreRoute<Record>(std::move(word), rest, decode_body<Record>,
                            [config, state, handler](Record record) {
                              return handler(config, state, std::move(record));
                            });
}

}  // namespace

std::shared_ptr<const RouteTree> routes(const Config& config, GraphRenderer renderer,
                                        SharedState state) {
  std::vector<Route> table;
  // Only this store route is handed the request context and renderer.work, the same ledger the
  // drawn get routes receive.
  table.push_back(StoreRoute<core::StoreGraphRequest>(
      "graph", PathRest::Anything, decode_body<core::StoreGraphRequest>,
      [config, state, work = renderer.work](core::StoreGraphRequest r, RequestContext context) {
        return store_graph(config, state, std::move(r), work, std::move(context));
      }));
  // "images" and "graph" take PathRest::Anything, so paths such as "/images/x" still reach their
  // handlers; the other store words must end.
  table.push_back(
      store<core::StoreImagesRequest>(config, state, "images", PathRest::Anything, store_images));
  table.push_back(
      store<core::StoreChartRequest>(config, state, "charts", PathRest::MustEnd, store_chart));
  table.push_back(store<core::StoreSeriesRequest>(config, state, "series", PathRest::MustEnd,
                                                  store_series_chart));
  table.push_back(store<core::StoreSpectralGraphRequest>(config, state, "spectral",
                                                         PathRest::MustEnd, store_spectral_graph));
  // The get-graph route takes the raw query rather than a decoded record; ping_route below uses
  // the same word and is also a RawQueryRoute.
  table.push_back(
      RawQueryRoute("graph", [state, renderer](std::string query, RequestContext context) {
        return get_graph_route(std::move(query), state, renderer, std::move(context));
      }));
  table.push_back(get_drawn<core::GetImageRequest>(state, renderer, "images", get_image));
  table.push_back(get_drawn<core::GetChartRequest>(state, renderer, "charts", get_chart));
  table.push_back(
      get_drawn<core::GetSeriesChartRequest>(state, renderer, "series", get_series_chart));
  table.push_back(
      get_drawn<core::GetSpectralGraphRequest>(state, renderer, "spectral", get_spectral_graph));
  table.push_back(ping_route());
  // Of the config, only allowed_origins reaches the CORS layer; the rest reaches only the store
  // handlers through their captured copies.
  return finish_routes(cors_policy(config.allowed_origins), std::move(table));
}

}  // namespace plotforge::server
