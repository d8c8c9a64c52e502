// One cache of the object store: a map from a 64-bit content key to a shared
// value, in least recently used order, bounded by its count of entries.
//
// It keeps no lock of its own: the State that holds eight of them guards all
// of them with one mutex, because a byte budget shared by the eight drops the
// least recently used entry of any cache. Each entry carries the bytes it is
// charged and a use stamp from the State's clock; the State compares the
// oldest stamps of its caches to find the entry used longest ago.
//
// Lookups copy the shared pointer only, never the value; a dropped value
// lives on for whoever still holds it.
#pragma once

#include <cstdint>
#include <list>
#include <optional>
#include <unordered_map>
#include <utility>

namespace plotforge::server {

// What the State's budget sees of every cache, whatever its value type.
class CacheOrder {
 public:
  virtual ~CacheOrder() = default;
  // The use stamp of the least recently used entry; none when empty.
  [[nodiscard]] virtual std::optional<std::uint64_t> oldest_stamp() const = 0;
  // Drops the least recently used entry (the cache is not empty); its bytes.
  virtual std::uint64_t drop_oldest() = 0;
  // Entries and charged bytes, recounted from the entries themselves.
  [[nodiscard]] virtual std::uint64_t size() const = 0;
  [[nodiscard]] virtual std::uint64_t recount_bytes() const = 0;
};

template <class Value>  // Value: a shared pointer type
class BoundedCache final : public CacheOrder {
 public:
  explicit BoundedCache(std::uint64_t capacity) : capacity_(std::max<std::uint64_t>(capacity, 1)) {}

  BoundedCache(const BoundedCache&) = delete;
  BoundedCache& operator=(const BoundedCache&) = delete;

  // Stores `value` under `key`, replacing what was there, as the most
  // recently used entry. When the count goes over the capacity, the oldest
  // entries go; the one just inserted never does (a capacity of 0 keeps it).
  // Returns the bytes no longer charged: the replaced entry's and the dropped
  // ones'. When it throws (no memory for the entry), the cache is unchanged.
  std::uint64_t insert(std::uint64_t key, Value value, std::uint64_t bytes, std::uint64_t stamp) {
    std::uint64_t freed = 0;
    if (auto it = index_.find(key); it != index_.end()) {
      freed = it->second->bytes;
      *it->second = Entry{key, std::move(value), bytes, stamp};
      order_.splice(order_.begin(), order_, it->second);
      return freed;
    }
    order_.push_front(Entry{key, std::move(value), bytes, stamp});
    try {
      index_.emplace(key, order_.begin());
    } catch (...) {
      // An entry that the index does not know would never be dropped.
      order_.pop_front();
      throw;
    }
    while (order_.size() > capacity_) freed += drop_oldest();
    return freed;
  }

  // A new reference to the value under `key`, or none; a hit becomes the most
  // recently used entry, stamped `stamp`.
  [[nodiscard]] std::optional<Value> get(std::uint64_t key, std::uint64_t stamp) {
    auto it = index_.find(key);
    if (it == index_.end()) return std::nullopt;
    it->second->stamp = stamp;
    order_.splice(order_.begin(), order_, it->second);
    return it->second->value;
  }

  [[nodiscard]] std::optional<std::uint64_t> oldest_stamp() const override {
    if (order_.empty()) return std::nullopt;
    return order_.back().stamp;
  }

  std::uint64_t drop_oldest() override {
    const std::uint64_t bytes = order_.back().bytes;
    index_.erase(order_.back().key);
    order_.pop_back();
    return bytes;
  }

  [[nodiscard]] std::uint64_t size() const override { return order_.size(); }

  [[nodiscard]] std::uint64_t recount_bytes() const override {
    std::uint64_t total = 0;
    std::uint64_t newer_stamp = UINT64_MAX;
    for (const Entry& entry : order_) {
      // Stamps fall from front to back; a break in that order would make the
      // budget drop the wrong entries, so it counts as a broken ledger.
      if (entry.stamp > newer_stamp) return UINT64_MAX;
      newer_stamp = entry.stamp;
      total += entry.bytes;
    }
    return index_.size() == order_.size() ? total : UINT64_MAX;
  }

 private:
  struct Entry {
    std::uint64_t key;
    Value value;
    std::uint64_t bytes;
    std::uint64_t stamp;
  };

  std::uint64_t capacity_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::uint64_t, typename std::list<Entry>::iterator> index_;
};

}  // namespace plotforge::server
