// The reply of the chart, series chart and spectral graph gets: the SVG text
// with a week-long immutable cache lifetime.
#pragma once

#include <string>

#include <server/reply.hpp>
#include <vector/error.hpp>

#include "requests/release_memory.hpp"

namespace plotforge::server {

// 200 with the SVG body; headers cache-control, then content-type.
// The element tree and the model behind the SVG are freed by now, so their
// memory goes back to the system when the reply is large.
[[nodiscard]] inline Reply svg_reply(std::string svg) {
  release_memory_after_reply(svg.size());
  Reply reply;
  reply.status = 200;
  reply.body = std::move(svg);
  reply.add_header("cache-control", "max-age=604800, immutable");
  reply.add_header("content-type", "image/svg+xml");
  return reply;
}

}  // namespace plotforge::server
