/*
 * Trims the heap with malloc_trim(0), but only for replies of kLargeReplyBytes or more.
 */
#include "requests/release_memory.hpp"

#include <malloc.h>

namespace plotforge::server {

void release_memory_after_reply(std::size_t reply_bytes) {
  if (reply_bytes < kLargeReplyBytes) return;
  malloc_trim(0);
}

}  // namespace plotforge::server
