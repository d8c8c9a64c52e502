// Tests only: files an object as its store handler would, keying it first,
// and gives its object identifier text.
#pragma once

#include <string>
#include <utility>

#include <charts/keys.hpp>
#include <core/part_keys.hpp>
#include <spectral/spectral_graph.hpp>

#include "state/object_id.hpp"
#include "state/state.hpp"
#include "state/store_entry.hpp"

namespace plotforge::server::testing {

// Takes the key from the request before it is moved into state, and returns that same key as
// encoded identifier text.
inline std::string insert_chart(State& state, core::StoreChartRequest chart) {
  const std::uint64_t key = charts::chart_id(chart);
  state.insert_chart(keyed(key, std::move(chart)));
  return object_id::encode_key(key);
}

// Same steps as for charts, but keyed with charts::series_chart_id.
inline std::string insert_series_chart(State& state, core::StoreSeriesRequest chart) {
  const std::uint64_t key = charts::series_chart_id(chart);
  state.insert_series_chart(keyed(key, std::move(chart)));
  return object_id::encode_key(key);
}

// Keys the model with spectral::spectral_graph_id, the same function render-side callers use for
// stored spectral graphs.
inline std::string insert_spectral_graph(State& state, spectral::SpectralGraphModel model) {
  const std::uint64_t key = spectral::spectral_graph_id(model);
  state.insert_spectral_graph(keyed(key, std::move(model)));
  return object_id::encode_key(key);
}

// Images are keyed by core::content_key of the record and filed through insert_images.
inline std::string insert_image(State& state, core::ImageRecord record) {
  const std::uint64_t key = core::content_key(record);
  state.insert_images(keyed(key, std::move(record)));
  return object_id::encode_key(key);
}

}  // namespace plotforge::server::testing
