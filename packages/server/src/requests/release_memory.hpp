// Handing freed heap memory back to the system after a large reply.
#pragma once

#include <cstddef>

namespace plotforge::server {

// Replies from this size on were built from element trees many times their
// size, freed by the time the reply is sent.
inline constexpr std::size_t kLargeReplyBytes = std::size_t{8} << 20;

// After a reply of `reply_bytes`, returns the free pages of the heap to the
// system when the reply was large. The allocator keeps freed memory for
// reuse, so one large chart would otherwise leave the service at its peak
// size for good; trimming walks the heap, so small replies skip it.
void release_memory_after_reply(std::size_t reply_bytes);

}  // namespace plotforge::server
