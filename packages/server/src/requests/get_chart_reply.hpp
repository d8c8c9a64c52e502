// The reply of the chart, series chart and spectral graph gets: the SVG text
// with a week-long immutable cache lifetime, written off the I/O loops when
// the chart is large.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include <server/reply.hpp>
#include <vector/error.hpp>

#include "admission/work_ledger.hpp"
#include "render/render_workers.hpp"
#include "requests/release_memory.hpp"
#include "shared.hpp"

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

// What drawing a chart of `items` may hold at its peak (its model, element
// tree and SVG text), charged to the work ledger before the drawing starts:
// a bar chart of 100,000 short-named columns writes about 170 bytes an item
// and its element tree holds a few times that.
inline constexpr std::uint64_t kChartWorkBytesPerItem = 1024;
inline constexpr std::uint64_t kChartWorkBytesFixed = 64 * 1024;

[[nodiscard]] inline std::uint64_t chart_work_bytes(std::size_t items) {
  return kChartWorkBytesFixed + std::uint64_t{items} * kChartWorkBytesPerItem;
}

// Draws a chart of `items` with `draw` (a HandlerResult()), on the request's
// loop or the workers' CPU threads, with its work charged to `work` first:
// WorkBudget (413) or WorkBusy (503) when it cannot be, and nothing drawn
// when the client left before its turn. The reply keeps the
// SVG's bytes charged until the connection has sent it.
template <class Draw>
boost::asio::awaitable<HandlerResult> draw_chart(const std::shared_ptr<RenderWorkers>& workers,
                                                 const SharedWorkLedger& work,
                                                 const RequestContext& context, std::size_t items,
                                                 Draw draw) {
  // A chart nobody waits for any more is not drawn.
  if (context.left()) co_return Reply::empty(503);
  auto lease = co_await charge_work(work, chart_work_bytes(items), context, Charged::Reply);
  if (!lease) co_return core::fail(std::move(lease).error());
  if (context.left()) co_return Reply::empty(503);
  // No co_await inside a conditional expression: g++ 12 miscompiles it.
  HandlerResult result = core::fail(ServerError::charts("not drawn"));
  if (draws_on_the_loop(items)) {
    result = draw();
  } else {
    result = co_await workers->on_cpu(std::move(draw));
  }
  if (result) {
    lease->shrink_to(result->body.size());
    result->held_work = std::move(*lease).hold();
  }
  co_return result;
}

}  // namespace plotforge::server
