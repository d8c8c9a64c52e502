/*
 * Builds the three pools and the render line, whose executor is the sweep pool's; teardown stops
 * the line first, then joins each pool.
 */
#include "render/render_workers.hpp"

#include <core/log.hpp>

#include <algorithm>

namespace plotforge::server {

RenderWorkers::RenderWorkers(unsigned cpu_threads, RenderLineBounds bounds)
    : gpu_(1), cpu_(std::max(1u, cpu_threads)), sweeps_(1), line_(sweeps_.get_executor(), bounds) {}

RenderWorkers::~RenderWorkers() {
  line_.stop();
  gpu_.join();
  cpu_.join();
  sweeps_.join();
}

// Swallows a throwing log call so this noexcept function never terminates the process.
void RenderWorkers::caller_lost() noexcept {
  try {
    core::log::error("server",
                     "a render's result could not be posted back; its request is dropped");
  } catch (...) {
  }
}

}  // namespace plotforge::server
