/*
 * Counts open connections and keeps the waiting ones in three lists (stalled, unseen, promising),
 * all under one mutex. When either bound is reached, admit() evicts the front of the first
 * non-empty list and runs its callback outside the lock. A Slot leaves its list through started(),
 * moves between lists through looked_at(), and gives its place back in its destructor, which also
 * trims the heap after many waiting connections have ended.
 */
#include "http/connection_gate.hpp"

#include <malloc.h>

#include <algorithm>
#include <utility>

namespace plotforge::server::http {

namespace {

// After this many connections ended while still waiting (a burst of
// unfinished handshakes), the heap's free pages go back to the system once
// no connection waits: every loop's allocator arena would keep what the TLS
// sessions freed otherwise.
constexpr std::size_t kTrimAfterWaitingEnded = 256;

}  // namespace

// A bound of 0 becomes 1.
ConnectionGate::ConnectionGate(std::size_t max_open, std::size_t max_waiting)
    : max_open_(std::max<std::size_t>(max_open, 1)),
      max_waiting_(std::max<std::size_t>(max_waiting, 1)) {}

std::shared_ptr<ConnectionGate::Slot> ConnectionGate::admit() {
  std::shared_ptr<Slot> slot;
  std::function<void()> evict;
  {
    std::lock_guard lock(mutex_);
    // An evicted slot stays counted in open_ until it is destroyed, so open_ can pass max_open_
    // for a while: with max_open 3, evicting one to admit a fourth leaves open at 4 until the
    // evicted slot ends.
    if (open_ >= max_open_ || waiting_locked() >= max_waiting_) {
      Slot* next = next_to_go_locked();
      if (!next) return nullptr;
      next->list_->erase(next->place_);
      next->list_ = nullptr;
      next->phase_ = Slot::Phase::Evicted;
      evict = std::move(next->evict_);
    }
    ++open_;
    slot = std::make_shared<Slot>(shared_from_this());
    slot->list_ = &unseen_;
    slot->place_ = unseen_.insert(unseen_.end(), slot.get());
  }
  // Runs after the mutex is released, so the callback is not run under the gate's lock.
  if (evict) evict();
  return slot;
}

ConnectionGate::Slot* ConnectionGate::next_to_go_locked() {
  for (Waiting* list : {&stalled_, &unseen_, &promising_}) {
    if (!list->empty()) return list->front();
  }
  return nullptr;
}

std::size_t ConnectionGate::waiting_locked() const {
  return stalled_.size() + unseen_.size() + promising_.size();
}

std::size_t ConnectionGate::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::size_t ConnectionGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_locked();
}

ConnectionGate::Slot::Slot(std::shared_ptr<ConnectionGate> gate) : gate_(std::move(gate)) {}

ConnectionGate::Slot::~Slot() {
  bool trim = false;
  {
    std::lock_guard lock(gate_->mutex_);
    --gate_->open_;
    // Both Waiting and Evicted slots count as ended while waiting; only a Waiting one still has a
    // list to leave.
    if (phase_ != Phase::Started) {
      if (list_) list_->erase(place_);
      ++gate_->ended_waiting_;
    }
    // The trim happens only once nothing waits, and the count restarts from zero.
    if (gate_->waiting_locked() == 0 && gate_->ended_waiting_ >= kTrimAfterWaitingEnded) {
      gate_->ended_waiting_ = 0;
      trim = true;
    }
  }
  if (trim) malloc_trim(0);
}

void ConnectionGate::Slot::on_evict(std::function<void()> evict) {
  {
    std::lock_guard lock(gate_->mutex_);
    if (phase_ != Phase::Evicted) {
      evict_ = std::move(evict);
      return;
    }
  }
  // An eviction that came before the callback was set runs it here, outside the lock.
  evict();
}

bool ConnectionGate::Slot::started() {
  std::lock_guard lock(gate_->mutex_);
  if (phase_ == Phase::Evicted) return false;
  if (phase_ == Phase::Waiting) {
    list_->erase(place_);
    list_ = nullptr;
    phase_ = Phase::Started;
    evict_ = nullptr;
  }
  return true;
}

void ConnectionGate::Slot::looked_at(bool whole) {
  std::lock_guard lock(gate_->mutex_);
  if (phase_ != Phase::Waiting) return;
  Waiting& to = whole ? gate_->promising_ : gate_->stalled_;
  // splice moves the node itself, so place_ stays valid in its new list.
  to.splice(to.end(), *list_, place_);
  list_ = &to;
}

}  // namespace plotforge::server::http
