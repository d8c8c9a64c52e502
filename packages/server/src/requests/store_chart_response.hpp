// The reply of the chart, series chart and spectral graph stores:
// {"href":...,"id":...}, href first.
#pragma once

#include <string>
#include <string_view>

#include <core/json_writer.hpp>
#include <server/reply.hpp>

namespace plotforge::server {

// 200 with {"href": base + path + "?id=" + id, "id": id}; path is "/charts",
// "/series" or "/spectral".
[[nodiscard]] inline Reply store_response(std::string_view base_url, std::string_view path,
                                          std::string_view id) {
  std::string href;
  href.reserve(base_url.size() + path.size() + 4 + id.size());
  href.append(base_url).append(path).append("?id=").append(id);
  core::JsonWriter w;
  w.begin_object();
  w.key("href");
  w.string(href);
  w.key("id");
  w.string(id);
  w.end_object();
  return json_reply(std::move(w).take());
}

}  // namespace plotforge::server
