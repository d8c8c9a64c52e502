// The bytes of request bodies buffered at once, across all connections.
//
// Each request body holds a lease that grows as its bytes arrive (or at once
// by a declared length, which the body readers reserve whole). A lease that
// cannot grow within the budget fails, and the request is answered 503 and
// its connection closed; the bytes go back when the lease ends, once the
// request has been answered.
//
//   BodyLease lease(limits.body_budget);   // null budget: no bound
//   if (!lease.grow_to(declared)) ...      // 503, close
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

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

class BodyLease {
 public:
  explicit BodyLease(std::shared_ptr<BodyBudget> budget) : budget_(std::move(budget)) {}
  ~BodyLease() { release(); }
  BodyLease(const BodyLease&) = delete;
  BodyLease& operator=(const BodyLease&) = delete;

  // Holds `bytes` in all; true when they fit (or there is no budget).
  // Holding less than now gives nothing back: bodies do not shrink.
  [[nodiscard]] bool grow_to(std::uint64_t bytes);
  void release();

 private:
  std::shared_ptr<BodyBudget> budget_;
  std::uint64_t held_ = 0;
};

// 503 with an ErrorResponse naming the budget.
[[nodiscard]] Reply body_budget_exhausted(std::uint64_t limit);

}  // namespace plotforge::server::http
