// GET spectral: a stored spectral graph drawn in SVG.
#pragma once

#include <core/query.hpp>

#include <memory>

#include "shared.hpp"

namespace plotforge::server {

class RenderWorkers;
class WorkLedger;

// Success: 200 with the SVG text, cache-control "max-age=604800, immutable"
// and content-type "image/svg+xml"; only width and height of the query count.
// Errors: Base64 for an id that does not decode (400); Cache "spectral graph"
// when it is not stored (404); SpectralGraphs when no font can be had to
// measure its texts (500). Large ones are drawn on the workers' CPU threads.
[[nodiscard]] boost::asio::awaitable<HandlerResult> get_spectral_graph(
    SharedState state, std::shared_ptr<RenderWorkers> workers,
    core::GetSpectralGraphRequest request, std::shared_ptr<WorkLedger> work = nullptr,
    RequestContext context = {});

}  // namespace plotforge::server
