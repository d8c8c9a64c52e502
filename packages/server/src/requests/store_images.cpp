/*
 * Turns each usable name and value pair of an image request into a keyed ImageRecord and sums
 * their bytes for the store budget. It inserts all records under one State lock, then builds id
 * and href maps from the names and keys collected during that pass. The maps are built after the
 * lock is released, so the JSON is written without holding it.
 */
#include "requests/store_images.hpp"

#include <map>
#include <utility>
#include <vector>

#include <core/graph_parts.hpp>
#include <core/json_writer.hpp>
#include <core/part_keys.hpp>

#include "state/object_id.hpp"
#include "state/state.hpp"
#include "state/store_entry.hpp"

namespace plotforge::server {

boost::asio::awaitable<HandlerResult> store_images(Config config, SharedState state,
                                                   core::StoreImagesRequest request) {
  // uris is a std::map: its names are already in ascending byte order.
  std::vector<KeyedImage> records;
  std::vector<std::pair<std::string, std::uint64_t>> named_keys;
  std::uint64_t bytes = 0;
  for (auto& [name, value] : request.uris) {
    auto record = core::ImageRecord::from_entry(name, value);
    // Entries that from_entry refuses are dropped here without a message. They give no id and no
    // href.
    if (!record) continue;
    const std::uint64_t key = core::content_key(*record);
    named_keys.emplace_back(record->name, key);
    records.push_back(keyed(key, std::move(*record)));
    // The budget is checked once against the sum before the lock is taken. When the sum is too
    // large, no record is inserted.
    bytes += records.back().bytes;
  }
  if (auto fits = check_store_budget(bytes, config.store_bytes); !fits) {
    co_return core::fail(std::move(fits).error());
  }
  {
    auto store = co_await state->lock();
    for (KeyedImage& record : records) store->insert_images(std::move(record));
  }

  const std::string base = config.base_url() + "/images?id=";
  // std::map keeps the reply's names in ascending byte order. Each name maps to exactly one id and
  // one href.
  std::map<std::string, std::string> ids;
  std::map<std::string, std::string> hrefs;
  for (const auto& [name, key] : named_keys) {
    std::string id = object_id::encode_key(key);
    hrefs.emplace(name, base + id);
    ids.emplace(name, std::move(id));
  }
  core::JsonWriter w;
  w.begin_object();
  w.key("ids");
  w.string_map(ids);
  w.key("hrefs");
  w.string_map(hrefs);
  w.end_object();
  co_return json_reply(std::move(w).take());
}

}  // namespace plotforge::server
