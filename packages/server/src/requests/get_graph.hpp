// GET graph: reads the graph query (raw, still percent-encoded), renders the graph on the GPU and
// answers a PNG image.
#pragma once

#include "render/render_workers.hpp"
#include "shared.hpp"

#include <memory>
#include <string>

namespace plotforge::server {

// The GPU backend behind its lock and the threads that run the blocking work
// of a render, shared by every graph request.
struct GraphRenderer {
  SharedBackend backend;
  std::shared_ptr<RenderWorkers> workers;
};

// Smoothing, the render with its read-back and the PNG encoding run on the
// renderer's workers; this task only waits for them. The render waits for its
// connection's turn in the render line; a render the line refuses answers 503
// with an ErrorResponse and retry-after. A request whose flag is raised while
// it waits is dropped without rendering: it answers an empty 503 that nobody
// receives.
[[nodiscard]] boost::asio::awaitable<HandlerResult> get_graph(std::string raw_query,
                                                              SharedState state,
                                                              GraphRenderer renderer,
                                                              RequestContext context = {});

}  // namespace plotforge::server
