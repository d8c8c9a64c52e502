// GET charts: a stored chart drawn as a bar or pie chart in SVG.
#pragma once

#include <core/query.hpp>

#include <memory>

#include "shared.hpp"

namespace plotforge::server {

class RenderWorkers;
class WorkLedger;

// Success: 200 with the SVG text, cache-control "max-age=604800, immutable"
// and content-type "image/svg+xml". Errors: Base64 for an id that does not
// decode (400); Cache "chart" when it is not stored (404); Charts when the
// bar chart's errors do not cover its values, or when no font can be had to
// measure its texts (500).
// A chart of more than a few hundred items is drawn on the workers' CPU
// threads, not on the request's loop.
[[nodiscard]] boost::asio::awaitable<HandlerResult> get_chart(
    SharedState state, std::shared_ptr<RenderWorkers> workers, core::GetChartRequest request,
    std::shared_ptr<WorkLedger> work = nullptr, RequestContext context = {});

}  // namespace plotforge::server
