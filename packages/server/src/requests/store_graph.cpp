#include "requests/store_graph.hpp"

#include <utility>

#include <core/json_writer.hpp>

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

// The histograms' charges as their uploads announce them, so that what the
// store could never hold is refused before it is expanded. Uploads that the
// conversion refuses on its own (too many values) are left to it.
std::uint64_t announced_histogram_bytes(const core::StoreGraphRequest& request) {
  std::uint64_t total = 0;
  for (const core::RequestHistogram& h : request.histograms) {
    const std::uint64_t values = h.compressed ? core::run_length_total(h.inner) : h.inner.size();
    if (values <= core::kMaxHistogramValues) total += histogram_charge(values);
  }
  return total;
}

}  // namespace

std::vector<std::string> graph_ids(const KeyedGraphParts& parts) {
  const std::uint64_t x_axis = parts.x_axis ? parts.x_axis->key : 0;
  const std::uint64_t y_axis = parts.y_axis ? parts.y_axis->key : 0;
  // An empty gate set is stored but never named: its word is 0.
  const std::uint64_t gates =
      parts.gates && !parts.gates->value->gates.empty() ? parts.gates->key : 0;
  std::vector<std::uint64_t> histograms;
  histograms.reserve(parts.histograms.size());
  for (const KeyedHistogram& h : parts.histograms) histograms.push_back(h.key);
  return object_id::encode_graph_ids(histograms, gates, x_axis, y_axis);
}

boost::asio::awaitable<HandlerResult> store_graph(Config config, SharedState state,
                                                  core::StoreGraphRequest request) {
  if (auto fits = check_store_budget(announced_histogram_bytes(request), config.store_bytes);
      !fits) {
    co_return core::fail(std::move(fits).error());
  }
  auto converted = core::convert_graph_request(std::move(request));
  if (!converted) co_return core::fail(to_server_error(std::move(converted).error()));
  KeyedGraphParts parts = key_graph_parts(std::move(*converted));
  if (auto fits = check_store_budget(parts.bytes(), config.store_bytes); !fits) {
    co_return core::fail(std::move(fits).error());
  }
  const std::vector<std::string> ids = graph_ids(parts);
  const std::string href = config.base_url() + "/graph";

  std::string body;
  {
    // The reply is written under the lock, so every identifier it names is in
    // the store when it leaves.
    auto store = co_await state->lock();
    store->insert_graph(std::move(parts));
    body = graph_reply_json(ids, href);
  }
  co_return json_reply(std::move(body));
}

}  // namespace plotforge::server
