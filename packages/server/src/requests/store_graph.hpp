// PUT graph: stores the parts of a graph request and answers one graph identifier per histogram.
#pragma once

#include <string>
#include <vector>

#include <core/requests.hpp>
#include <server/config.hpp>
#include "admission/work_ledger.hpp"
#include "shared.hpp"
#include "state/store_entry.hpp"

namespace plotforge::server {

// Success: 200 with {"ids": [...], "href": base_url + "/graph"}; every part
// is stored before the reply leaves. Errors, with nothing stored: Core for a
// histogram that does not decode (500), Request for an unsupported axis type
// (400), StoreBudget for parts larger together than the store's byte budget
// (413; checked before run-length uploads are expanded, so a count of 1e30
// is refused before anything is allocated). The decoded upload and its
// expansion are charged to `work` until they are stored: WorkBudget (413)
// when they could never fit, WorkBusy (503) when no room came in time.
[[nodiscard]] boost::asio::awaitable<HandlerResult> store_graph(Config config, SharedState state,
                                                                core::StoreGraphRequest request,
                                                                SharedWorkLedger work = nullptr,
                                                                RequestContext context = {});

// One graph identifier per histogram, in order: the histogram's key, then the
// keys of the gate set (0 when absent or without gates), the x axis and the y
// axis (0 when absent).
[[nodiscard]] std::vector<std::string> graph_ids(const KeyedGraphParts& parts);

}  // namespace plotforge::server
