// The fair line's order: waiters queued per connection, connections taking
// turns. After each turn taken the connection goes to the back. A
// connection seen for the first time (or again, after its queue emptied)
// joins at the back of the round: after every connection still to have its
// turn, before the one that has just had it. So its place never depends on
// how often a client reconnects, and it never waits for two turns of another.
// Both the work ledger and the render line keep their waiters in one.
//
// Not thread-safe: its owner keeps it under its own mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <utility>

namespace plotforge::server {

template <class Waiter>
class Rotation {
 public:
  struct Queue {
    std::uint64_t connection = 0;
    std::deque<std::unique_ptr<Waiter>> waiters;
    bool just_served = false;  // took the latest turn (then it is the last queue)
  };

  [[nodiscard]] bool empty() const { return queues_.empty(); }
  [[nodiscard]] std::size_t size() const { return size_; }

  // The queue of `connection`, or null when it has nobody waiting.
  [[nodiscard]] const Queue* queue_of(std::uint64_t connection) const {
    for (const Queue& q : queues_) {
      if (q.connection == connection) return &q;
    }
    return nullptr;
  }

  void push(std::uint64_t connection, std::unique_ptr<Waiter> waiter) {
    Queue* own = nullptr;
    for (Queue& q : queues_) {
      if (q.connection == connection) own = &q;
    }
    if (!own) {
      auto at = queues_.end();
      if (!queues_.empty() && queues_.back().just_served) at = std::prev(at);
      own = &*queues_.insert(at, Queue{connection, {}, false});
    }
    own->waiters.push_back(std::move(waiter));
    ++size_;
  }

  // The queues in the order their turns come (the first waiter of each is
  // the one whose turn it is for that connection).
  [[nodiscard]] const std::list<Queue>& queues() const { return queues_; }

  // Takes the first waiter (or the `index`-th) of the connection `at` points
  // to; that connection goes to the back of the rotation (or leaves it when
  // nobody is left).
  std::unique_ptr<Waiter> take_turn(typename std::list<Queue>::const_iterator at,
                                    std::size_t index = 0) {
    auto q = queues_.begin();
    std::advance(q, std::distance(queues_.cbegin(), at));
    auto pick = q->waiters.begin() + static_cast<std::ptrdiff_t>(index);
    std::unique_ptr<Waiter> w = std::move(*pick);
    q->waiters.erase(pick);
    --size_;
    queues_.back().just_served = false;
    if (q->waiters.empty()) {
      queues_.erase(q);
    } else {
      queues_.splice(queues_.end(), queues_, q);
      q->just_served = true;
    }
    return w;
  }

  // Removes every waiter for which `leaves(waiter)` holds, wherever it
  // stands, handing each to `gone` (order kept otherwise).
  template <class Leaves, class Gone>
  void remove_if(Leaves leaves, Gone gone) {
    for (auto q = queues_.begin(); q != queues_.end();) {
      auto& ws = q->waiters;
      for (auto w = ws.begin(); w != ws.end();) {
        if (leaves(**w)) {
          gone(std::move(*w));
          w = ws.erase(w);
          --size_;
        } else {
          ++w;
        }
      }
      q = ws.empty() ? queues_.erase(q) : std::next(q);
    }
  }

 private:
  std::list<Queue> queues_;
  std::size_t size_ = 0;
};

}  // namespace plotforge::server
