// The common end of the chart, series chart and spectral graph stores: the
// object arrives checked and keyed; it is refused when the store's budget
// could never hold it, else inserted under the State lock, which is released
// before the reply is formed.
#pragma once

#include <string_view>
#include <utility>

#include <server/config.hpp>

#include "requests/store_chart_response.hpp"
#include "shared.hpp"
#include "state/object_id.hpp"
#include "state/state.hpp"
#include "state/store_entry.hpp"

namespace plotforge::server {

// Success: 200 with {"href": base_url + path + "?id=" + id, "id": id}.
// Error: StoreBudget (413), with nothing stored.
template <class Value>
boost::asio::awaitable<HandlerResult> store_keyed(Config config, SharedState state,
                                                  Keyed<Value> entry,
                                                  void (State::*insert)(Keyed<Value>),
                                                  std::string_view path) {
  if (auto fits = check_store_budget(entry.bytes, config.store_bytes); !fits) {
    co_return core::fail(std::move(fits).error());
  }
  const std::uint64_t key = entry.key;
  {
    auto store = co_await state->lock();
    ((*store).*insert)(std::move(entry));
  }
  co_return store_response(config.base_url(), path, object_id::encode_key(key));
}

}  // namespace plotforge::server
