// The reply of a graph request that the render line turned away.
#pragma once

#include "admission/render_line.hpp"

#include <server/reply.hpp>

namespace plotforge::server {

// Abandoned: an empty 503 that nobody receives. Full, ConnectionFull and
// TooLong: 503 with an ErrorResponse naming the bound and the header
// retry-after with the refusal's seconds.
[[nodiscard]] Reply line_refusal_reply(const LineRefusal& refusal);

}  // namespace plotforge::server
