#include "requests/store_graph.hpp"

#include "admission/byte_count.hpp"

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

// The values a histogram upload stands for: its run-length total (saturated)
// when compressed, else its length.
std::uint64_t announced_values(const core::RequestHistogram& h) {
  return h.compressed ? core::run_length_total(h.inner) : h.inner.size();
}

// The histograms' charges as their uploads announce them, so that what the
// store could never hold is refused before it is expanded. A run-length
// total beyond what any budget holds saturates the sum; plain uploads that
// the conversion refuses on its own (too many values) are left to it.
std::uint64_t announced_histogram_bytes(const core::StoreGraphRequest& request) {
  std::uint64_t total = 0;
  for (const core::RequestHistogram& h : request.histograms) {
    const std::uint64_t values = announced_values(h);
    if (values > core::kMaxHistogramValues) {
      if (h.compressed) total = kUncountedBytes;
      continue;
    }
    total = saturating_add(total, histogram_charge(values));
  }
  return total;
}

// What the upload holds until it is stored: the decoded lists, and the
// expansion of the run-length ones (plain lists move into the store).
std::uint64_t upload_work_bytes(const core::StoreGraphRequest& request) {
  std::uint64_t total = 0;
  for (const core::RequestHistogram& h : request.histograms) {
    total = saturating_add(total, h.inner.capacity() * sizeof(float));
    if (h.compressed) total = saturating_add(total, histogram_charge(announced_values(h)));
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
                                                  core::StoreGraphRequest request,
                                                  SharedWorkLedger work, RequestContext context) {
  if (auto fits = check_store_budget(announced_histogram_bytes(request), config.store_bytes);
      !fits) {
    co_return core::fail(std::move(fits).error());
  }
  // Held until the parts are in the store, which charges them from then on.
  auto lease = co_await charge_work(work, upload_work_bytes(request), context);
  if (!lease) co_return core::fail(std::move(lease).error());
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
