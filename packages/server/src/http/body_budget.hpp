// The bytes of request bodies buffered at once, across all connections.
//
// Each request body holds a lease that grows with the memory its bytes take
// as they arrive, never ahead of them by a declared length. A lease that
// cannot grow within the budget now fails (503, the connection or stream
// ends); a body that could never fit in the whole budget is refused 413. The
// lease travels with the request (`Request::held_body`) and goes back when the
// request is dropped, once the handler is done with the bytes, whatever
// became of the stream or the connection meanwhile.
//
//   auto lease = std::make_shared<BodyLease>(limits.body_budget);  // null budget: no bound
//   switch (append_leased(body, *lease, bytes, ceiling)) ...
//   request.held_body = std::move(lease);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <server/reply.hpp>

namespace plotforge::server::http {

class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t limit) : limit_(limit) {}

  // Takes `bytes` more when they fit; false (and nothing taken) otherwise.
  [[nodiscard]] bool take(std::uint64_t bytes);
  void give_back(std::uint64_t bytes);

  [[nodiscard]] std::uint64_t limit() const { return limit_; }
  [[nodiscard]] std::uint64_t in_use() const { return in_use_.load(std::memory_order_relaxed); }

 private:
  const std::uint64_t limit_;
  std::atomic<std::uint64_t> in_use_{0};
};

// The default budget of all bodies at once: room for several of the largest
// body, so that uploads in flight together do not refuse each other.
[[nodiscard]] std::uint64_t default_body_budget(std::uint64_t max_body_bytes);

enum class BodyGrowth {
  Fits,
  BudgetBusy,        // the bodies in flight leave no room now: 503
  LargerThanBudget,  // more than the whole budget, so never: 413
};

class BodyLease {
 public:
  explicit BodyLease(std::shared_ptr<BodyBudget> budget) : budget_(std::move(budget)) {}
  ~BodyLease() { release(); }
  BodyLease(const BodyLease&) = delete;
  BodyLease& operator=(const BodyLease&) = delete;

  // Holds `bytes` in all. Holding less than now gives nothing back: bodies
  // do not shrink. Fits when there is no budget.
  [[nodiscard]] BodyGrowth grow_to(std::uint64_t bytes);
  void release();

  [[nodiscard]] std::uint64_t held() const { return held_; }
  // The whole budget (the most one lease can ever hold), or no bound.
  [[nodiscard]] std::uint64_t ceiling() const;

 private:
  std::shared_ptr<BodyBudget> budget_;
  std::uint64_t held_ = 0;
};

// Appends `data` to `body`. The body's memory grows by doubling, never past
// `expected` (its declared length, or the largest body) unless the bytes
// themselves need more, and the lease takes that memory before it is
// allocated. Anything but Fits leaves `body` as it was.
[[nodiscard]] BodyGrowth append_leased(std::string& body, BodyLease& lease, std::string_view data,
                                       std::uint64_t expected);

// 503 with an ErrorResponse naming the budget.
[[nodiscard]] Reply body_budget_exhausted(std::uint64_t limit);
// 413 with an ErrorResponse: a body that no budget of `limit` bytes can hold.
[[nodiscard]] Reply body_larger_than_budget(std::uint64_t limit);

}  // namespace plotforge::server::http
