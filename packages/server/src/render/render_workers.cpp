#include "render/render_workers.hpp"

#include <algorithm>

namespace plotforge::server {

RenderWorkers::RenderWorkers(unsigned cpu_threads) : gpu_(1), cpu_(std::max(1u, cpu_threads)) {}

RenderWorkers::~RenderWorkers() {
  gpu_.join();
  cpu_.join();
}

}  // namespace plotforge::server
