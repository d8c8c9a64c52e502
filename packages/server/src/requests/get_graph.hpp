// GET graph: reads the graph query (raw, still percent-encoded), renders the graph on the GPU and
// answers a PNG image.
#pragma once

#include "admission/work_ledger.hpp"
#include "render/render_workers.hpp"
#include "shared.hpp"

#include <memory>
#include <string>

namespace plotforge::server {

// The GPU backend behind its lock and the threads that run the blocking work
// of a render, shared by every graph request; and the ledger of the bytes
// that requests hold while they run (null: no bound), which the graph
// uploads share.
struct GraphRenderer {
  SharedBackend backend;
  std::shared_ptr<RenderWorkers> workers;
  SharedWorkLedger work;
  // The device's largest texture side, so that a canvas it cannot hold is
  // refused before its work is estimated (0: left to the renderer).
  std::uint32_t max_texture_side = 0;
};

// The request charges what it will hold (smoothings, render and read-back
// buffers, the encoded image) to the renderer's work ledger before making
// any of it, and keeps the image charged until it is sent: WorkBudget (413)
// when that could never fit, WorkBusy (503) when no room came in time.
// Smoothing, the render with its read-back and the PNG encoding run on the
// renderer's workers; this task only waits for them. Smoothing runs before
// the render waits for its connection's turn in the render line and for the
// Backend lock, reading the raw values only, and its result is kept by the
// store for later requests. A render the line refuses answers 503 with an
// ErrorResponse and retry-after. A request whose flag is raised is dropped
// before each step (and smoothing stops within a row of bins): it answers an
// empty 503 that nobody receives.
[[nodiscard]] boost::asio::awaitable<HandlerResult> get_graph(std::string raw_query,
                                                              SharedState state,
                                                              GraphRenderer renderer,
                                                              RequestContext context = {});

}  // namespace plotforge::server
