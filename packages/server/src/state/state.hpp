// The object store: eight bounded caches of shared, read-only stored objects
// under their content keys, in this order: histograms, gates, x axes, y axes,
// images, charts, series charts, spectral graphs.
//
// Every operation is synchronous and is called with the State lock held (the
// AsyncMutex that owns the State); the caches are thread-safe on their own as
// well. A stored Histogram is the one value that changes after insertion: its
// smoothing, under its own reader-writer lock, which lookups never take.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <charts/keys.hpp>
#include <core/expected.hpp>
#include <core/graph_parts.hpp>
#include <core/histogram.hpp>
#include <core/requests.hpp>
#include <server/async_mutex.hpp>
#include <server/error.hpp>
#include <spectral/spectral_graph.hpp>

#include "state/bounded_cache.hpp"

namespace plotforge::server {

inline constexpr std::uint64_t kStoreCapacity = 1'000'000;

using AxisCache = BoundedCache<std::shared_ptr<const core::AxisScale>>;

// An empty axis cache of `capacity` entries (the x and the y axes use one each).
[[nodiscard]] std::unique_ptr<AxisCache> new_axis_cache(std::uint64_t capacity);

// The keys of one graph lookup; an absent key means the part is absent.
struct GraphKeys {
  std::vector<std::uint64_t> histograms;  // one per plot, in request order
  std::optional<std::uint64_t> gates;
  std::optional<std::uint64_t> x_axis;
  std::optional<std::uint64_t> y_axis;
};

// The parts of one graph lookup, shared with the store.
struct StoredGraphParts {
  std::vector<core::SharedHistogram> histograms;  // in the order of the keys
  std::shared_ptr<const core::GateSet> gates;     // null when not asked for
  std::shared_ptr<const core::AxisScale> x_axis;  // null when not asked for
  std::shared_ptr<const core::AxisScale> y_axis;  // null when not asked for
};

class State {
 public:
  explicit State(std::uint64_t capacity);

  // A new State of `capacity` entries per cache inside a new shared lock.
  [[nodiscard]] static std::shared_ptr<AsyncMutex<State>> create(std::uint64_t capacity);

  // Inserts replace any value under the same key and cannot fail.
  // Graph: x axis, y axis, gate set (also when empty), then every histogram,
  // each inside a fresh reader-writer lock.
  void insert_graph(core::GraphParts parts);
  void insert_images(core::ImageRecord record);
  // These return the object identifier text of the stored object's key.
  [[nodiscard]] std::string insert_chart(core::StoreChartRequest chart);
  [[nodiscard]] std::string insert_series_chart(core::StoreSeriesRequest chart);
  [[nodiscard]] std::string insert_spectral_graph(spectral::SpectralGraphModel model);

  // Success: a new reference to the stored value. Error: ServerError Cache
  // with the kind text ("image", "chart", "series chart", "spectral graph").
  [[nodiscard]] core::Expected<std::shared_ptr<const core::ImageRecord>, ServerError> get_image(
      std::uint64_t key);
  [[nodiscard]] core::Expected<std::shared_ptr<const core::StoreChartRequest>, ServerError>
  get_chart(std::uint64_t key);
  [[nodiscard]] core::Expected<std::shared_ptr<const core::StoreSeriesRequest>, ServerError>
  get_series_chart(std::uint64_t key);
  [[nodiscard]] core::Expected<std::shared_ptr<const spectral::SpectralGraphModel>, ServerError>
  get_spectral_graph(std::uint64_t key);

  // Looks up the histograms in order, then the x axis, the y axis and the
  // gate set (each only when its key is present). Error: ServerError Cache of
  // the first miss ("histogram", "x axis", "y axis", "gates").
  [[nodiscard]] core::Expected<StoredGraphParts, ServerError> get_graph_parts(
      const GraphKeys& keys);

  // Error: ServerError Cache "histogram" for the first key not stored.
  [[nodiscard]] core::Expected<std::vector<core::SharedHistogram>, ServerError> lookup_histograms(
      const std::vector<std::uint64_t>& keys);

 private:
  BoundedCache<core::SharedHistogram> histograms_;
  BoundedCache<std::shared_ptr<const core::GateSet>> gates_;
  std::unique_ptr<AxisCache> x_axes_;
  std::unique_ptr<AxisCache> y_axes_;
  BoundedCache<std::shared_ptr<const core::ImageRecord>> images_;
  BoundedCache<std::shared_ptr<const core::StoreChartRequest>> charts_;
  BoundedCache<std::shared_ptr<const core::StoreSeriesRequest>> series_charts_;
  BoundedCache<std::shared_ptr<const spectral::SpectralGraphModel>> spectral_graphs_;
};

// Word 0 of every graph identifier, in order. Error: the Base64 error of the
// first text that does not decode (later texts are not decoded).
[[nodiscard]] core::Expected<std::vector<std::uint64_t>, ServerError> parse_histogram_keys(
    const std::vector<std::string>& ids);

}  // namespace plotforge::server
