/*
 * Keeps nine bounded caches, the eight kinds and the kept smoothings, behind one std::mutex and
 * one byte budget that they share. Every put and every lookup takes a fresh stamp from clock_, so
 * stamps order all uses across the caches. A put hands stored_bytes_ to charged_insert, and
 * fit_budget then drops the entries with the smallest stamps, from any cache, until the total
 * fits. Public methods lock once and call private helpers that expect the lock held.
 */
#include "state/state.hpp"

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

// caches_ is declared after all the caches, so its pointers are taken once each exists; it lists
// all nine, so fit_budget and consistent cover the smoothings too.
State::State(std::uint64_t capacity, std::uint64_t budget_bytes)
    : budget_bytes_(budget_bytes),
      histograms_(capacity),
      gates_(capacity),
      x_axes_(new_axis_cache(capacity)),
      y_axes_(new_axis_cache(capacity)),
      images_(capacity),
      charts_(capacity),
      series_charts_(capacity),
      spectral_graphs_(capacity),
      smoothings_(capacity),
      caches_{&histograms_, &gates_,          x_axes_.get(),     y_axes_.get(), &images_,
              &charts_,     &series_charts_, &spectral_graphs_, &smoothings_} {}

std::shared_ptr<AsyncMutex<State>> State::create(std::uint64_t capacity,
                                                 std::uint64_t budget_bytes) {
  return std::make_shared<AsyncMutex<State>>(capacity, budget_bytes);
}

template <class Value>
void State::put(BoundedCache<Value>& cache, Keyed<Value> entry) {
  // The pre-increment gives each entry a stamp above every earlier one.
  charged_insert(cache, stored_bytes_, std::move(entry), ++clock_);
}

template <class Value>
std::optional<Value> State::use(BoundedCache<Value>& cache, std::uint64_t key) {
  // A lookup advances the clock, hit or miss; a hit becomes the newest use.
  return cache.get(key, ++clock_);
}

void State::fit_budget(std::uint64_t first) {
  while (stored_bytes_ > budget_bytes_) {
    CacheOrder* oldest = nullptr;
    // Only entries stamped before `first` can be chosen: with first 5 and oldest stamps 2 and 7,
    // the entry stamped 2 is dropped, then the scan repeats while the bytes are still over.
    std::uint64_t oldest_stamp = first;
    for (CacheOrder* cache : caches_) {
      const auto stamp = cache->oldest_stamp();
      if (stamp && *stamp < oldest_stamp) oldest = cache, oldest_stamp = *stamp;
    }
    // Only this insert's own entries are left: the handler made sure they fit.
    if (!oldest) return;
    stored_bytes_ -= oldest->drop_oldest();
  }
}

void State::insert_graph(KeyedGraphParts parts) {
  std::lock_guard lock(mutex_);
  // Taken before the first put, so every part of this graph is stamped at least `first` and none
  // of them is dropped for the bytes.
  const std::uint64_t first = clock_ + 1;
  if (parts.x_axis) put(*x_axes_, std::move(*parts.x_axis));
  if (parts.y_axis) put(*y_axes_, std::move(*parts.y_axis));
  if (parts.gates) put(gates_, std::move(*parts.gates));
  for (KeyedHistogram& histogram : parts.histograms) put(histograms_, std::move(histogram));
  fit_budget(first);
}

template <class Value>
void State::insert_one(BoundedCache<Value>& cache, Keyed<Value> entry) {
  std::lock_guard lock(mutex_);
  put(cache, std::move(entry));
  // clock_ is now the stamp of the entry just put, so only that entry is shielded.
  fit_budget(clock_);
}

void State::insert_images(KeyedImage record) { insert_one(images_, std::move(record)); }
void State::insert_chart(KeyedChart chart) { insert_one(charts_, std::move(chart)); }
void State::insert_series_chart(KeyedSeriesChart chart) {
  insert_one(series_charts_, std::move(chart));
}
void State::insert_spectral_graph(KeyedSpectralGraph model) {
  insert_one(spectral_graphs_, std::move(model));
}

std::shared_ptr<const core::Smoothing> State::find_smoothing(std::uint64_t histogram_key,
                                                             std::uint32_t bandwidth) {
  std::lock_guard lock(mutex_);
  auto kept = use(smoothings_, histogram_key);
  // One smoothing is kept per histogram key, so another bandwidth is a miss, though the hit still
  // restamps it.
  if (!kept || !*kept || (*kept)->bandwidth != bandwidth) return nullptr;
  return std::move(*kept);
}

void State::keep_smoothing(std::uint64_t histogram_key,
                           std::shared_ptr<const core::Smoothing> smoothing) {
  if (!smoothing) return;
  const std::uint64_t bytes = smoothing_charge(*smoothing);
  // fit_budget never drops the entry being inserted, so one over the budget would leave the store
  // over it.
  if (bytes > budget_bytes_) return;
  insert_one(smoothings_, KeyedSmoothing{histogram_key, std::move(smoothing), bytes});
}

std::uint64_t State::stored_bytes() const {
  std::lock_guard lock(mutex_);
  return stored_bytes_;
}

bool State::consistent() const {
  std::lock_guard lock(mutex_);
  std::uint64_t total = 0;
  for (const CacheOrder* cache : caches_) {
    const std::uint64_t bytes = cache->recount_bytes();
    // UINT64_MAX marks a cache whose order or index is broken, not a byte count.
    if (bytes == UINT64_MAX) return false;
    total += bytes;
  }
  return total == stored_bytes_ && stored_bytes_ <= budget_bytes_;
}

core::Expected<std::shared_ptr<const core::ImageRecord>, ServerError> State::get_image(
    std::uint64_t key) {
  std::lock_guard lock(mutex_);
  return found(use(images_, key), "image");
}

core::Expected<std::shared_ptr<const core::StoreChartRequest>, ServerError> State::get_chart(
    std::uint64_t key) {
  std::lock_guard lock(mutex_);
  return found(use(charts_, key), "chart");
}

core::Expected<std::shared_ptr<const core::StoreSeriesRequest>, ServerError>
State::get_series_chart(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  return found(use(series_charts_, key), "series chart");
}

core::Expected<std::shared_ptr<const spectral::SpectralGraphModel>, ServerError>
State::get_spectral_graph(std::uint64_t key) {
  std::lock_guard lock(mutex_);
  return found(use(spectral_graphs_, key), "spectral graph");
}

core::Expected<std::vector<core::SharedHistogram>, ServerError> State::lookup_histograms(
    const std::vector<std::uint64_t>& keys) {
  std::lock_guard lock(mutex_);
  // histograms_of takes no lock: std::mutex is not recursive, and get_graph_parts calls it with
  // the lock held.
  return histograms_of(keys);
}

core::Expected<std::vector<core::SharedHistogram>, ServerError> State::histograms_of(
    const std::vector<std::uint64_t>& keys) {
  std::vector<core::SharedHistogram> out;
  out.reserve(keys.size());
  for (std::uint64_t key : keys) {
    auto histogram = use(histograms_, key);
    // The first missing key fails the whole lookup; keys before it have already been restamped.
    if (!histogram) return core::fail(ServerError::cache("histogram"));
    out.push_back(std::move(*histogram));
  }
  return out;
}

core::Expected<StoredGraphParts, ServerError> State::get_graph_parts(const GraphKeys& keys) {
  std::lock_guard lock(mutex_);
  StoredGraphParts parts;
  auto histograms = histograms_of(keys.histograms);
  if (!histograms) return core::fail(std::move(histograms).error());
  parts.histograms = std::move(*histograms);
  if (keys.x_axis) {
    auto axis = found(use(*x_axes_, *keys.x_axis), "x axis");
    if (!axis) return core::fail(std::move(axis).error());
    parts.x_axis = std::move(*axis);
  }
  if (keys.y_axis) {
    auto axis = found(use(*y_axes_, *keys.y_axis), "y axis");
    if (!axis) return core::fail(std::move(axis).error());
    parts.y_axis = std::move(*axis);
  }
  if (keys.gates) {
    auto gates = found(use(gates_, *keys.gates), "gates");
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
    // Stops at the first text that does not decode; no State or lock is involved.
    auto key = object_id::decode_key(id);
    if (!key) return core::fail(std::move(key).error());
    keys.push_back(*key);
  }
  return keys;
}

}  // namespace plotforge::server
