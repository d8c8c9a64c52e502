#include "routes/table.hpp"

#include "requests/get_graph.hpp"
#include "requests/store_chart.hpp"
#include "requests/store_graph.hpp"
#include "requests/store_images.hpp"
#include "requests/store_series_chart.hpp"
#include "requests/store_spectral_graph.hpp"

#include <core/requests_decode.hpp>

namespace plotforge::server {
namespace {

template <class Record>
std::optional<Record> decode_body(std::string_view body, std::string& message) {
  auto record = core::decode_json<Record>(body);
  if (!record) {
    message = core::to_string(record.error());
    return std::nullopt;
  }
  return std::move(*record);
}

boost::asio::awaitable<RouteResult> get_graph_route(std::string query, SharedState state,
                                                    SharedBackend backend) {
  co_return to_route_result(co_await server::get_graph(std::move(query), std::move(state), std::move(backend)));
}

// A store route whose handler gets its own Config copy and the shared State.
template <class Record, class Handler>
Route store(const Config& config, const SharedState& state, std::string word, PathRest rest,
            Handler handler) {
  return StoreRoute<Record>(std::move(word), rest, decode_body<Record>,
                            [config, state, handler](Record record) {
                              return handler(config, state, std::move(record));
                            });
}

}  // namespace

std::shared_ptr<const RouteTree> routes(const Config& config, SharedBackend backend,
                                        SharedState state) {
  std::vector<Route> table;
  table.push_back(store<core::StoreGraphRequest>(config, state, "graph", PathRest::Anything, store_graph));
  table.push_back(store<core::StoreImagesRequest>(config, state, "images", PathRest::Anything, store_images));
  table.push_back(store<core::StoreChartRequest>(config, state, "charts", PathRest::MustEnd, store_chart));
  table.push_back(store<core::StoreSeriesRequest>(config, state, "series", PathRest::MustEnd, store_series_chart));
  table.push_back(store<core::StoreSpectralGraphRequest>(config, state, "spectral", PathRest::MustEnd,
                                                         store_spectral_graph));
  table.push_back(RawQueryRoute("graph", [state, backend](std::string query) {
    return get_graph_route(std::move(query), state, backend);
  }));
  table.push_back(ping_route());
  return finish_routes(cors_policy(), std::move(table));
}

}  // namespace plotforge::server
