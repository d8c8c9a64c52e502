// A bounded, thread-safe map from a 64-bit content key to a shared value.
//
// At most `capacity` entries, each weighing 1 whatever its size; nothing
// expires by time. When an insert makes a shard too full, its least recently
// used entry goes, and the entry just inserted is never the one dropped, so
// an identifier handed out by a store is always found right after.
// Lookups copy the shared pointer only, never the value; a dropped value
// lives on for whoever still holds it.
//
// Keys are uniform hashes, so the store is split into independently locked
// shards with an equal part of the capacity each; small capacities use one
// shard and are exact LRU.
#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace plotforge::server {

template <class Value>  // Value: a shared pointer type
class BoundedCache {
 public:
  explicit BoundedCache(std::uint64_t capacity) {
    constexpr std::uint64_t kEntriesPerShard = 4096;
    std::size_t shards = 1;
    while (shards < 16 && capacity / (shards * 2) >= kEntriesPerShard) shards *= 2;
    shards_ = std::vector<Shard>(shards);
    for (std::size_t i = 0; i < shards; ++i) {
      // Spread the capacity exactly; a capacity below the shard count still
      // keeps one entry (the one just inserted).
      shards_[i].capacity = capacity / shards + (i < capacity % shards ? 1 : 0);
    }
  }

  BoundedCache(const BoundedCache&) = delete;
  BoundedCache& operator=(const BoundedCache&) = delete;

  // Stores `value` under `key`, replacing what was there.
  void insert(std::uint64_t key, Value value) {
    Shard& shard = shard_for(key);
    std::lock_guard lock(shard.mutex);
    if (auto it = shard.index.find(key); it != shard.index.end()) {
      it->second->second = std::move(value);
      shard.order.splice(shard.order.begin(), shard.order, it->second);
      return;
    }
    shard.order.emplace_front(key, std::move(value));
    shard.index.emplace(key, shard.order.begin());
    // The new entry sits at the front; only older ones are dropped.
    while (shard.order.size() > std::max<std::uint64_t>(shard.capacity, 1)) {
      shard.index.erase(shard.order.back().first);
      shard.order.pop_back();
    }
  }

  // A new reference to the value under `key`, or none.
  [[nodiscard]] std::optional<Value> get(std::uint64_t key) {
    Shard& shard = shard_for(key);
    std::lock_guard lock(shard.mutex);
    auto it = shard.index.find(key);
    if (it == shard.index.end()) return std::nullopt;
    shard.order.splice(shard.order.begin(), shard.order, it->second);
    return it->second->second;
  }

  [[nodiscard]] std::uint64_t size() const {
    std::uint64_t n = 0;
    for (const Shard& shard : shards_) {
      std::lock_guard lock(shard.mutex);
      n += shard.order.size();
    }
    return n;
  }

 private:
  struct Shard {
    mutable std::mutex mutex;
    std::uint64_t capacity = 0;
    std::list<std::pair<std::uint64_t, Value>> order;  // most recently used first
    std::unordered_map<std::uint64_t, typename std::list<std::pair<std::uint64_t, Value>>::iterator>
        index;
  };

  Shard& shard_for(std::uint64_t key) {
    // The low bits of a SipHash key are as uniform as any others.
    return shards_[key & (shards_.size() - 1)];
  }

  std::vector<Shard> shards_;
};

}  // namespace plotforge::server
