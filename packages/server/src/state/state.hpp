// The object store: eight bounded caches of shared, read-only stored objects
// under their content keys, in this order: histograms, gates, x axes, y axes,
// images, charts, series charts, spectral graphs.
//
// Every operation is synchronous and is called with the State lock held (the
// AsyncMutex that owns the State); the State is thread-safe on its own as
// well. The inserts take values already keyed and charged (store_entry.hpp),
// so the lock covers the inserts alone. A stored Histogram is the one value
// that changes after insertion: its smoothing, under its own reader-writer
// lock, which lookups never take.
//
// Beside the eight caches, the store keeps the latest smoothing of each
// histogram (under the histogram's content key, so it holds for whatever
// histogram of that content a request names). It is charged to the same
// budget and dropped like any entry when the budget needs the room; a
// request that misses it smooths again.
//
// Bounds: each cache holds at most `capacity` entries, and all of them together
// at most `budget_bytes` of charged bytes. An insert over either bound drops
// least recently used entries (of its own cache for the count, of any cache
// for the bytes); the entries of the insert itself are never dropped for the
// bytes, so the handlers refuse beforehand what is larger than the budget.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <array>
#include <mutex>

#include <core/expected.hpp>
#include <core/graph_parts.hpp>
#include <core/histogram.hpp>
#include <core/requests.hpp>
#include <server/async_mutex.hpp>
#include <server/error.hpp>
#include <spectral/spectral_graph.hpp>

#include "state/bounded_cache.hpp"
#include "state/store_entry.hpp"

namespace plotforge::server {

inline constexpr std::uint64_t kStoreCapacity = 1'000'000;
inline constexpr std::uint64_t kNoByteBudget = UINT64_MAX;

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
  explicit State(std::uint64_t capacity, std::uint64_t budget_bytes = kNoByteBudget);
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  // A new State inside a new shared lock.
  [[nodiscard]] static std::shared_ptr<AsyncMutex<State>> create(
      std::uint64_t capacity, std::uint64_t budget_bytes = kNoByteBudget);

  // Inserts replace any value under the same key and cannot fail.
  // Graph: x axis, y axis, gate set (also when empty), then every histogram.
  void insert_graph(KeyedGraphParts parts);
  void insert_images(KeyedImage record);
  void insert_chart(KeyedChart chart);
  void insert_series_chart(KeyedSeriesChart chart);
  void insert_spectral_graph(KeyedSpectralGraph model);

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

  // The kept smoothing of the histogram under `histogram_key` when it has
  // `bandwidth`; null otherwise.
  [[nodiscard]] std::shared_ptr<const core::Smoothing> find_smoothing(std::uint64_t histogram_key,
                                                                      std::uint32_t bandwidth);
  // Keeps `smoothing` as the latest of the histogram under `histogram_key`,
  // replacing the one kept before; one larger than the whole budget is not kept.
  void keep_smoothing(std::uint64_t histogram_key, std::shared_ptr<const core::Smoothing> smoothing);

  // Error: ServerError Cache "histogram" for the first key not stored.
  [[nodiscard]] core::Expected<std::vector<core::SharedHistogram>, ServerError> lookup_histograms(
      const std::vector<std::uint64_t>& keys);

  // The bytes charged for what is stored now, and the budget.
  [[nodiscard]] std::uint64_t stored_bytes() const;
  [[nodiscard]] std::uint64_t budget_bytes() const { return budget_bytes_; }

  // Recounts every cache against the running totals: true when the charged
  // bytes add up, each cache's order and index agree and the bytes are
  // within the budget. For tests of concurrent use.
  [[nodiscard]] bool consistent() const;

 private:
  template <class Value>
  void put(BoundedCache<Value>& cache, Keyed<Value> entry);
  // Locks, puts, and fits the budget around the new entry.
  template <class Value>
  void insert_one(BoundedCache<Value>& cache, Keyed<Value> entry);
  // Drops least recently used entries of any cache, stamped before `first`
  // (the first stamp of the insert under way), until the bytes fit.
  void fit_budget(std::uint64_t first);
  template <class Value>
  std::optional<Value> use(BoundedCache<Value>& cache, std::uint64_t key);
  core::Expected<std::vector<core::SharedHistogram>, ServerError> histograms_of(
      const std::vector<std::uint64_t>& keys);

  mutable std::mutex mutex_;
  const std::uint64_t budget_bytes_;
  std::uint64_t stored_bytes_ = 0;
  std::uint64_t clock_ = 0;  // use stamps: later use, larger stamp

  BoundedCache<core::SharedHistogram> histograms_;
  BoundedCache<std::shared_ptr<const core::GateSet>> gates_;
  std::unique_ptr<AxisCache> x_axes_;
  std::unique_ptr<AxisCache> y_axes_;
  BoundedCache<std::shared_ptr<const core::ImageRecord>> images_;
  BoundedCache<std::shared_ptr<const core::StoreChartRequest>> charts_;
  BoundedCache<std::shared_ptr<const core::StoreSeriesRequest>> series_charts_;
  BoundedCache<std::shared_ptr<const spectral::SpectralGraphModel>> spectral_graphs_;
  BoundedCache<std::shared_ptr<const core::Smoothing>> smoothings_;
  std::array<CacheOrder*, 9> caches_;
};

// Word 0 of every graph identifier, in order. Error: the Base64 error of the
// first text that does not decode (later texts are not decoded).
[[nodiscard]] core::Expected<std::vector<std::uint64_t>, ServerError> parse_histogram_keys(
    const std::vector<std::string>& ids);

}  // namespace plotforge::server
