#include "state/state.hpp"

#include <core/part_keys.hpp>

#include "state/object_id.hpp"

namespace plotforge::server {
namespace {

template <class Value>
core::Expected<Value, ServerError> found(std::optional<Value> value, const char* kind) {
  if (!value) return core::fail(ServerError::cache(kind));
  return std::move(*value);
}

}  // namespace

std::unique_ptr<AxisCache> new_axis_cache(std::uint64_t capacity) {
  return std::make_unique<AxisCache>(capacity);
}

State::State(std::uint64_t capacity)
    : histograms_(capacity),
      gates_(capacity),
      x_axes_(new_axis_cache(capacity)),
      y_axes_(new_axis_cache(capacity)),
      images_(capacity),
      charts_(capacity),
      series_charts_(capacity),
      spectral_graphs_(capacity) {}

std::shared_ptr<AsyncMutex<State>> State::create(std::uint64_t capacity) {
  return std::make_shared<AsyncMutex<State>>(capacity);
}

void State::insert_graph(core::GraphParts parts) {
  if (parts.x_axis) {
    const std::uint64_t key = core::content_key(*parts.x_axis);
    x_axes_->insert(key, std::make_shared<const core::AxisScale>(std::move(*parts.x_axis)));
  }
  if (parts.y_axis) {
    const std::uint64_t key = core::content_key(*parts.y_axis);
    y_axes_->insert(key, std::make_shared<const core::AxisScale>(std::move(*parts.y_axis)));
  }
  if (parts.gates) {
    const std::uint64_t key = core::content_key(*parts.gates);
    gates_.insert(key, std::make_shared<const core::GateSet>(std::move(*parts.gates)));
  }
  for (core::Histogram& histogram : parts.histograms) {
    const std::uint64_t key = core::content_key(histogram);
    histograms_.insert(key, std::make_shared<core::LockedHistogram>(std::move(histogram)));
  }
}

void State::insert_images(core::ImageRecord record) {
  const std::uint64_t key = core::content_key(record);
  images_.insert(key, std::make_shared<const core::ImageRecord>(std::move(record)));
}

std::string State::insert_chart(core::StoreChartRequest chart) {
  const std::uint64_t key = charts::chart_id(chart);
  charts_.insert(key, std::make_shared<const core::StoreChartRequest>(std::move(chart)));
  return object_id::encode_key(key);
}

std::string State::insert_series_chart(core::StoreSeriesRequest chart) {
  const std::uint64_t key = charts::series_chart_id(chart);
  series_charts_.insert(key, std::make_shared<const core::StoreSeriesRequest>(std::move(chart)));
  return object_id::encode_key(key);
}

std::string State::insert_spectral_graph(spectral::SpectralGraphModel model) {
  const std::uint64_t key = spectral::spectral_graph_id(model);
  spectral_graphs_.insert(key,
                          std::make_shared<const spectral::SpectralGraphModel>(std::move(model)));
  return object_id::encode_key(key);
}

core::Expected<std::shared_ptr<const core::ImageRecord>, ServerError> State::get_image(
    std::uint64_t key) {
  return found(images_.get(key), "image");
}

core::Expected<std::shared_ptr<const core::StoreChartRequest>, ServerError> State::get_chart(
    std::uint64_t key) {
  return found(charts_.get(key), "chart");
}

core::Expected<std::shared_ptr<const core::StoreSeriesRequest>, ServerError>
State::get_series_chart(std::uint64_t key) {
  return found(series_charts_.get(key), "series chart");
}

core::Expected<std::shared_ptr<const spectral::SpectralGraphModel>, ServerError>
State::get_spectral_graph(std::uint64_t key) {
  return found(spectral_graphs_.get(key), "spectral graph");
}

core::Expected<std::vector<core::SharedHistogram>, ServerError> State::lookup_histograms(
    const std::vector<std::uint64_t>& keys) {
  std::vector<core::SharedHistogram> out;
  out.reserve(keys.size());
  for (std::uint64_t key : keys) {
    auto histogram = histograms_.get(key);
    if (!histogram) return core::fail(ServerError::cache("histogram"));
    out.push_back(std::move(*histogram));
  }
  return out;
}

core::Expected<StoredGraphParts, ServerError> State::get_graph_parts(const GraphKeys& keys) {
  StoredGraphParts parts;
  auto histograms = lookup_histograms(keys.histograms);
  if (!histograms) return core::fail(std::move(histograms).error());
  parts.histograms = std::move(*histograms);
  if (keys.x_axis) {
    auto axis = found(x_axes_->get(*keys.x_axis), "x axis");
    if (!axis) return core::fail(std::move(axis).error());
    parts.x_axis = std::move(*axis);
  }
  if (keys.y_axis) {
    auto axis = found(y_axes_->get(*keys.y_axis), "y axis");
    if (!axis) return core::fail(std::move(axis).error());
    parts.y_axis = std::move(*axis);
  }
  if (keys.gates) {
    auto gates = found(gates_.get(*keys.gates), "gates");
    if (!gates) return core::fail(std::move(gates).error());
    parts.gates = std::move(*gates);
  }
  return parts;
}

core::Expected<std::vector<std::uint64_t>, ServerError> parse_histogram_keys(
    const std::vector<std::string>& ids) {
  std::vector<std::uint64_t> keys;
  keys.reserve(ids.size());
  for (const std::string& id : ids) {
    auto key = object_id::decode_key(id);
    if (!key) return core::fail(std::move(key).error());
    keys.push_back(*key);
  }
  return keys;
}

}  // namespace plotforge::server
