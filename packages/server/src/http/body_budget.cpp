#include "http/body_budget.hpp"

#include <string>

#include "error_response.hpp"

namespace plotforge::server::http {

bool BodyBudget::take(std::uint64_t bytes) {
  std::uint64_t used = in_use_.load(std::memory_order_relaxed);
  do {
    if (bytes > limit_ || used > limit_ - bytes) return false;
  } while (!in_use_.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
  return true;
}

void BodyBudget::give_back(std::uint64_t bytes) {
  in_use_.fetch_sub(bytes, std::memory_order_relaxed);
}

bool BodyLease::grow_to(std::uint64_t bytes) {
  if (!budget_ || bytes <= held_) return true;
  if (!budget_->take(bytes - held_)) return false;
  held_ = bytes;
  return true;
}

void BodyLease::release() {
  if (budget_ && held_) budget_->give_back(held_);
  held_ = 0;
}

Reply body_budget_exhausted(std::uint64_t limit) {
  return error_reply(503, "SERVICE_UNAVAILABLE",
                     "Request bodies in progress would exceed their budget of " +
                         std::to_string(limit) + " bytes (PLOTFORGE_BODY_BUDGET_BYTES)");
}

}  // namespace plotforge::server::http
