/*
 * Computes the bytes each kind of stored value is charged against the store budget. It adds up the
 * heap capacity of the value's strings, vectors and map nodes, then adds the record's own size and
 * a fixed entry overhead. The keying functions pair each value with its content key and that
 * charge. KeyedGraphParts::bytes sums the charges of one request, and check_store_budget refuses a
 * total that exceeds the budget. Capacities are counted rather than sizes, so reserved but unused
 * room is charged as well.
 */
#include "state/store_entry.hpp"

#include "admission/byte_count.hpp"

#include <string>

#include <core/part_keys.hpp>

namespace plotforge::server {
namespace {

// Heap bytes of a text: none while it fits the object itself.
std::uint64_t text_bytes(const std::string& text) {
  // A default string's capacity is the space held inside the object. Anything larger lives on the
  // heap and costs its capacity plus one byte for the terminator. For example, where the inline
  // room is 15 characters, a 10-character name costs 0.
  return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

// An absent text costs nothing.
std::uint64_t text_bytes(const std::optional<std::string>& text) {
  return text ? text_bytes(*text) : 0;
}

// Counts the element array only; heap memory owned by the elements is added by the callers.
template <class T>
std::uint64_t vector_bytes(const std::vector<T>& values) {
  return values.capacity() * sizeof(T);
}

// The array of string objects plus each string's own heap buffer.
std::uint64_t texts_bytes(const std::vector<std::string>& texts) {
  std::uint64_t n = vector_bytes(texts);
  for (const std::string& text : texts) n += text_bytes(text);
  return n;
}

// A map node holds its pair and about four pointers of its own.
constexpr std::uint64_t kMapNode = 4 * sizeof(void*);

// Each legend entry costs a map node, the key and value pair stored in it, and the heap buffers of
// its three strings.
std::uint64_t legend_bytes(const core::Legend& legend) {
  std::uint64_t n = 0;
  for (const auto& [name, factor] : legend) {
    n += kMapNode + sizeof(std::pair<const std::string, core::Factor>) + text_bytes(name) +
         text_bytes(factor.name) + text_bytes(factor.color);
  }
  return n;
}

// The outer array of rows plus each row's own array of doubles.
std::uint64_t rows_bytes(const std::vector<std::vector<double>>& rows) {
  std::uint64_t n = vector_bytes(rows);
  for (const auto& row : rows) n += vector_bytes(row);
  return n;
}

std::uint64_t labels_bytes(const core::ChartLabels& labels) {
  return text_bytes(labels.x) + text_bytes(labels.y);
}

}  // namespace

// Only the bins; keyed_histogram adds the record's size and the entry overhead.
std::uint64_t payload_bytes(const core::Histogram& histogram) {
  return vector_bytes(histogram.values);
}

std::uint64_t payload_bytes(const core::GateSet& gates) {
  std::uint64_t n = vector_bytes(gates.gates);
  for (const core::Gate& gate : gates.gates) n += text_bytes(gate.ty) + vector_bytes(gate.vertices);
  return n;
}

std::uint64_t payload_bytes(const core::AxisScale& axis) { return vector_bytes(axis.values); }

std::uint64_t payload_bytes(const core::ImageRecord& image) {
  return text_bytes(image.name) + text_bytes(image.path) + text_bytes(image.format);
}

// The error rows are optional and are counted only when present.
std::uint64_t payload_bytes(const core::StoreChartRequest& chart) {
  std::uint64_t n = text_bytes(chart.name) + legend_bytes(chart.legend) +
                    texts_bytes(chart.data.columns) + texts_bytes(chart.data.rows) +
                    rows_bytes(chart.data.values);
  if (chart.data.errors) n += rows_bytes(*chart.data.errors);
  return n;
}

// Each series adds its name and values, plus its annotations and their texts when they are
// present.
std::uint64_t payload_bytes(const core::StoreSeriesRequest& chart) {
  std::uint64_t n =
      text_bytes(chart.name) + legend_bytes(chart.legend) + vector_bytes(chart.data.series);
  for (const core::Series& series : chart.data.series) {
    n += text_bytes(series.name) + vector_bytes(series.values);
    if (series.annotations) {
      n += vector_bytes(*series.annotations);
      for (const core::Annotation& a : *series.annotations) n += text_bytes(a.text);
    }
  }
  if (chart.labels) n += labels_bytes(*chart.labels);
  return n;
}

std::uint64_t payload_bytes(const spectral::SpectralGraphModel& model) {
  std::uint64_t n = texts_bytes(model.columns) + vector_bytes(model.populations) +
                    text_bytes(model.name) + labels_bytes(model.labels);
  for (const core::SpectralPopulationData& p : model.populations) {
    n += text_bytes(p.id) + text_bytes(p.name) + vector_bytes(p.values);
  }
  return n;
}

// Unlike payload_bytes, this already includes the record's size and the entry overhead, because a
// smoothing is charged directly with this value.
std::uint64_t smoothing_charge(const core::Smoothing& smoothing) {
  std::uint64_t n = sizeof(core::Smoothing) + vector_bytes(smoothing.values) + kEntryOverhead;
  n += smoothing.kernels.heap_bytes();
  return n;
}

// Lets a handler weigh a histogram from its declared bin count before it allocates anything. For
// example, 200000 bins cost 200000 × 4 bytes plus the record and the overhead. This equals
// keyed_histogram's charge when the values' capacity equals the count.
std::uint64_t histogram_charge(std::uint64_t values) {
  return sizeof(core::LockedHistogram) + values * sizeof(float) + kEntryOverhead;
}

KeyedHistogram keyed_histogram(std::uint64_t key, core::Histogram histogram) {
  const std::uint64_t bytes =
      sizeof(core::LockedHistogram) + payload_bytes(histogram) + kEntryOverhead;
  return {key, std::make_shared<core::LockedHistogram>(std::move(histogram)), bytes};
}

std::uint64_t KeyedGraphParts::bytes() const {
  std::uint64_t n = 0;
  for (const KeyedHistogram& h : histograms) n += h.bytes;
  if (gates) n += gates->bytes;
  if (x_axis) n += x_axis->bytes;
  if (y_axis) n += y_axis->bytes;
  return n;
}

// Each key is taken from a part before that part is moved into its entry.
KeyedGraphParts key_graph_parts(core::GraphParts parts) {
  KeyedGraphParts keyed_parts;
  keyed_parts.histograms.reserve(parts.histograms.size());
  for (core::Histogram& h : parts.histograms) {
    const std::uint64_t key = core::content_key(h);
    keyed_parts.histograms.push_back(keyed_histogram(key, std::move(h)));
  }
  // A gate set is keyed and charged even when its gate list is empty, so it can be found again.
  if (parts.gates) {
    const std::uint64_t key = core::content_key(*parts.gates);
    keyed_parts.gates = keyed(key, std::move(*parts.gates));
  }
  if (parts.x_axis) {
    const std::uint64_t key = core::content_key(*parts.x_axis);
    keyed_parts.x_axis = keyed(key, std::move(*parts.x_axis));
  }
  if (parts.y_axis) {
    const std::uint64_t key = core::content_key(*parts.y_axis);
    keyed_parts.y_axis = keyed(key, std::move(*parts.y_axis));
  }
  return keyed_parts;
}

// A total equal to the budget is accepted; only a larger one is refused.
core::Expected<void, ServerError> check_store_budget(std::uint64_t bytes, std::uint64_t budget) {
  if (bytes <= budget) return {};
  return core::fail(
      ServerError::store_budget(bytes_text(bytes) + " to store, more than the store's budget of " +
                                std::to_string(budget) + " bytes (PLOTFORGE_STORE_BYTES)"));
}

}  // namespace plotforge::server
