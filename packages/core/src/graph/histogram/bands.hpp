// A small process-wide pool that runs one job on several threads at once.
//
// The job is a function that claims pieces of work by itself (an atomic
// counter) until none is left; the pool calls it on the calling thread and on
// up to `threads - 1` idle workers, and returns once every call has ended.
// Workers busy with another job are not waited for: the callers that are
// running simply claim more pieces.
#pragma once

#include <functional>

namespace plotforge::core {

// Runs `job` on the caller and on up to threads - 1 pool workers.
void run_on_threads(unsigned threads, const std::function<void()>& job);

// Worker threads plus the caller: the machine's core count.
[[nodiscard]] unsigned available_threads();

}  // namespace plotforge::core
