// Values ready for the object store: each with its content key, derived once
// by the store handler before it takes the State lock, and with the bytes it
// is charged against the store's byte budget (its payload plus a fixed
// overhead for the entry's bookkeeping).
//
//   auto parts = key_graph_parts(std::move(converted));   // keys and charges
//   if (auto refused = check_store_budget(parts.bytes(), config.store_bytes); !refused) ...
//   store->insert_graph(std::move(parts));                // under the lock
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include <core/expected.hpp>
#include <core/graph_parts.hpp>
#include <core/histogram.hpp>
#include <core/requests.hpp>
#include <server/error.hpp>
#include <spectral/spectral_graph.hpp>

#include "state/bounded_cache.hpp"

namespace plotforge::server {

// What an entry costs beyond its payload: the shared record and its control
// block, the cache's list and index nodes.
inline constexpr std::uint64_t kEntryOverhead = 256;

template <class Value>  // Value: a shared pointer type
struct Keyed {
  std::uint64_t key = 0;
  Value value;
  std::uint64_t bytes = 0;  // payload + kEntryOverhead
};

using KeyedHistogram = Keyed<core::SharedHistogram>;
using KeyedGates = Keyed<std::shared_ptr<const core::GateSet>>;
using KeyedAxis = Keyed<std::shared_ptr<const core::AxisScale>>;
using KeyedImage = Keyed<std::shared_ptr<const core::ImageRecord>>;
using KeyedChart = Keyed<std::shared_ptr<const core::StoreChartRequest>>;
using KeyedSeriesChart = Keyed<std::shared_ptr<const core::StoreSeriesRequest>>;
using KeyedSpectralGraph = Keyed<std::shared_ptr<const spectral::SpectralGraphModel>>;
using KeyedSmoothing = Keyed<std::shared_ptr<const core::Smoothing>>;

// The heap bytes a value holds beyond its own record.
[[nodiscard]] std::uint64_t payload_bytes(const core::Histogram& histogram);
[[nodiscard]] std::uint64_t payload_bytes(const core::GateSet& gates);
[[nodiscard]] std::uint64_t payload_bytes(const core::AxisScale& axis);
[[nodiscard]] std::uint64_t payload_bytes(const core::ImageRecord& image);
[[nodiscard]] std::uint64_t payload_bytes(const core::StoreChartRequest& chart);
[[nodiscard]] std::uint64_t payload_bytes(const core::StoreSeriesRequest& chart);
[[nodiscard]] std::uint64_t payload_bytes(const spectral::SpectralGraphModel& model);

// The charge of a kept smoothing: its values, its kernels and the entry.
[[nodiscard]] std::uint64_t smoothing_charge(const core::Smoothing& smoothing);

// The charge of a histogram of `values` bins, known before they are expanded.
[[nodiscard]] std::uint64_t histogram_charge(std::uint64_t values);

// Inserts `entry` into `cache` and moves `stored` by what that changed:
// + the entry's bytes, - what the cache dropped or replaced. When the insert
// throws, the cache is as it was and so is `stored`.
template <class Value>
void charged_insert(BoundedCache<Value>& cache, std::uint64_t& stored, Keyed<Value> entry,
                    std::uint64_t stamp) {
  const std::uint64_t freed = cache.insert(entry.key, std::move(entry.value), entry.bytes, stamp);
  stored = stored + entry.bytes - freed;
}

template <class T>
[[nodiscard]] Keyed<std::shared_ptr<const T>> keyed(std::uint64_t key, T value) {
  const std::uint64_t bytes = sizeof(T) + payload_bytes(value) + kEntryOverhead;
  return {key, std::make_shared<const T>(std::move(value)), bytes};
}

// A histogram goes into the store inside a fresh reader-writer lock.
[[nodiscard]] KeyedHistogram keyed_histogram(std::uint64_t key, core::Histogram histogram);

// The parts of one graph request, each under its content key.
struct KeyedGraphParts {
  std::vector<KeyedHistogram> histograms;  // in request order
  std::optional<KeyedGates> gates;         // also when its gate list is empty
  std::optional<KeyedAxis> x_axis;
  std::optional<KeyedAxis> y_axis;

  // All parts' charges together.
  [[nodiscard]] std::uint64_t bytes() const;
};

// Derives every part's key, once.
[[nodiscard]] KeyedGraphParts key_graph_parts(core::GraphParts parts);

// Refuses what the store could not hold even when it dropped everything
// else: ServerError StoreBudget (413), naming the budget.
[[nodiscard]] core::Expected<void, ServerError> check_store_budget(std::uint64_t bytes,
                                                                   std::uint64_t budget);

}  // namespace plotforge::server
