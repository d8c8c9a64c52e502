/*
 * Implements the shared byte budget for request bodies and the lease each body holds on it.
 * BodyBudget keeps one atomic total. A BodyLease holds a share of that total that only grows until
 * release or destruction. append_leased grows a body's string capacity only after the lease has
 * taken it, and the two reply builders turn a failed growth into 503 or 413.
 */
#include "http/body_budget.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "error_response.hpp"

namespace plotforge::server::http {

namespace {
// The first allocation of a body: small bodies take one step.
constexpr std::uint64_t kFirstStep = 64 * 1024;
constexpr std::uint64_t kNoBound = std::numeric_limits<std::uint64_t>::max();
}  // namespace

// On a failed exchange, compare_exchange_weak reloads `used` and the bound is checked again, so
// concurrent takers never push in_use_ past limit_. The check is written as used > limit_ - bytes
// so that used + bytes cannot overflow.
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

std::uint64_t default_body_budget(std::uint64_t max_body_bytes) {
  constexpr std::uint64_t kLargestBodies = 4;
  // Four times the largest body, saturating: a max_body_bytes above a quarter of the uint64
  // maximum gives no bound instead of wrapping around.
  return max_body_bytes > kNoBound / kLargestBodies ? kNoBound : max_body_bytes * kLargestBodies;
}

// Only the difference is taken: holding 65,536 and growing to 131,072 takes 65,536 more. A request
// larger than the whole limit is reported before trying, so it is never mistaken for a busy
// budget.
BodyGrowth BodyLease::grow_to(std::uint64_t bytes) {
  if (!budget_ || bytes <= held_) return BodyGrowth::Fits;
  if (bytes > budget_->limit()) return BodyGrowth::LargerThanBudget;
  if (!budget_->take(bytes - held_)) return BodyGrowth::BudgetBusy;
  held_ = bytes;
  return BodyGrowth::Fits;
}

// held_ is zeroed, so a second call, or the destructor after one, gives nothing back again.
void BodyLease::release() {
  if (budget_ && held_) budget_->give_back(held_);
  held_ = 0;
}

std::uint64_t BodyLease::ceiling() const { return budget_ ? budget_->limit() : kNoBound; }

BodyGrowth append_leased(std::string& body, BodyLease& lease, std::string_view data,
                         std::uint64_t expected) {
  const std::uint64_t need = std::uint64_t{body.size()} + data.size();
  if (need > body.capacity()) {
    // From capacity 0 with 1000 bytes and expected 10,000,000, step is 65,536 and capacity =
    // max(1000, min(65,536, 10,000,000, ceiling)) = 65,536. With expected 500, capacity is 1000:
    // the bytes themselves win over the declared length.
    std::uint64_t step = std::max<std::uint64_t>(std::uint64_t{body.capacity()} * 2, kFirstStep);
    std::uint64_t capacity = std::max(need, std::min({step, expected, lease.ceiling()}));
    if (auto growth = lease.grow_to(capacity); growth != BodyGrowth::Fits) return growth;
    body.reserve(static_cast<std::size_t>(capacity));
    // What the allocator really gave is what the body holds; when that is
    // more than the budget has room for, the body goes back to its bytes.
    if (auto growth = lease.grow_to(body.capacity()); growth != BodyGrowth::Fits) {
      body.shrink_to_fit();
      return growth;
    }
  }
  body.append(data);
  return BodyGrowth::Fits;
}

Reply body_budget_exhausted(std::uint64_t limit) {
  return error_reply(503, "SERVICE_UNAVAILABLE",
                     "Request bodies in progress would exceed their budget of " +
                         std::to_string(limit) + " bytes (PLOTFORGE_BODY_BUDGET_BYTES)");
}

Reply body_larger_than_budget(std::uint64_t limit) {
  return error_reply(413, "PAYLOAD_TOO_LARGE",
                     "Request body larger than the budget of " + std::to_string(limit) +
                         " bytes for all bodies in progress (PLOTFORGE_BODY_BUDGET_BYTES)");
}

}  // namespace plotforge::server::http
