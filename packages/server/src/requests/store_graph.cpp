#include "requests/store_graph.hpp"

#include <utility>

#include <core/json_writer.hpp>
#include <core/part_keys.hpp>

#include "state/object_id.hpp"
#include "state/state.hpp"

namespace plotforge::server {

namespace {

ServerError to_server_error(core::ConversionError error) {
  if (auto* core_error = std::get_if<core::CoreError>(&error)) {
    return ServerError::core(std::move(*core_error));
  }
  return ServerError::request(std::move(std::get<core::RequestError>(error).message));
}

std::string graph_reply_json(const std::vector<std::string>& ids, const std::string& href) {
  core::JsonWriter w;
  w.begin_object();
  w.key("ids");
  w.begin_array();
  for (const std::string& id : ids) w.string(id);
  w.end_array();
  w.key("href");
  w.string(href);
  w.end_object();
  return std::move(w).take();
}

}  // namespace

std::vector<std::string> graph_ids(const core::GraphParts& parts) {
  const std::uint64_t x_axis = parts.x_axis ? core::content_key(*parts.x_axis) : 0;
  const std::uint64_t y_axis = parts.y_axis ? core::content_key(*parts.y_axis) : 0;
  // An empty gate set is stored but never named: its word is 0.
  const std::uint64_t gates =
      parts.gates && !parts.gates->gates.empty() ? core::content_key(*parts.gates) : 0;
  std::vector<std::uint64_t> histograms;
  histograms.reserve(parts.histograms.size());
  for (const core::Histogram& h : parts.histograms) histograms.push_back(core::content_key(h));
  return object_id::encode_graph_ids(histograms, gates, x_axis, y_axis);
}

boost::asio::awaitable<HandlerResult> store_graph(Config config, SharedState state,
                                                  core::StoreGraphRequest request) {
  auto parts = core::convert_graph_request(std::move(request));
  if (!parts) co_return core::fail(to_server_error(std::move(parts).error()));
  const std::vector<std::string> ids = graph_ids(*parts);
  const std::string href = config.base_url() + "/graph";

  std::string body;
  {
    // The reply is written under the lock, so every identifier it names is in
    // the store when it leaves.
    auto store = co_await state->lock();
    store->insert_graph(std::move(*parts));
    body = graph_reply_json(ids, href);
  }
  co_return json_reply(std::move(body));
}

}  // namespace plotforge::server
