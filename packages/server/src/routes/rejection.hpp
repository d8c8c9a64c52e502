// handle_rejection: the outermost layer of the route tree, turning the merged
// refusal of a request into its error reply and logging the detail.
#pragma once

#include "routes/refusal.hpp"

#include <server/reply.hpp>

namespace plotforge::server {

// Chooses status, reply name and detail in a fixed order: plain not found,
// a ServerError (Cache, then the bad-request kinds, then any), a body that
// did not decode, a method not allowed, and anything else as unhandled.
// Every reply but the plain not found logs its detail at error level,
// target "server". Never fails.
[[nodiscard]] Reply handle_rejection(const Rejection& rejection);

}  // namespace plotforge::server
