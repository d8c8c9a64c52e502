// The reply of the chart, series chart and spectral graph gets: the SVG text
// with a week-long immutable cache lifetime, written off the I/O loops when
// the chart is large.
#pragma once

#include <cstddef>
#include <string>
#include <utility>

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

// Charts of up to this many drawn items (values, points, labels) are written
// on the request's own loop: about 2 ms of work at most, less than handing it
// over costs in latency. Larger ones take many milliseconds per thousand
// items and would hold every other connection of that loop meanwhile.
inline constexpr std::size_t kInlineChartItems = 256;

// Whether a chart of `items` is drawn on the request's own loop; larger ones
// go to the render workers' CPU threads (RenderWorkers::on_cpu).
[[nodiscard]] inline bool draws_on_the_loop(std::size_t items) {
  return items <= kInlineChartItems;
}

}  // namespace plotforge::server
