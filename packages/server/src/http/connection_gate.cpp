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

ConnectionGate::ConnectionGate(std::size_t max_open, std::size_t max_waiting)
    : max_open_(std::max<std::size_t>(max_open, 1)),
      max_waiting_(std::max<std::size_t>(max_waiting, 1)) {}

std::shared_ptr<ConnectionGate::Slot> ConnectionGate::admit() {
  std::shared_ptr<Slot> slot;
  std::function<void()> evict;
  {
    std::lock_guard lock(mutex_);
    if (open_ >= max_open_ || waiting_.size() + promising_.size() >= max_waiting_) {
      Slot* oldest = oldest_waiting_locked();
      if (!oldest) return nullptr;
      (oldest->promising_ ? promising_ : waiting_).erase(oldest->place_);
      oldest->phase_ = Slot::Phase::Evicted;
      evict = std::move(oldest->evict_);
    }
    ++open_;
    slot = std::make_shared<Slot>(shared_from_this());
    slot->place_ = waiting_.insert(waiting_.end(), slot.get());
  }
  if (evict) evict();
  return slot;
}

ConnectionGate::Slot* ConnectionGate::oldest_waiting_locked() {
  if (!waiting_.empty()) return waiting_.front();
  if (!promising_.empty()) return promising_.front();
  return nullptr;
}

std::size_t ConnectionGate::open() const {
  std::lock_guard lock(mutex_);
  return open_;
}

std::size_t ConnectionGate::waiting() const {
  std::lock_guard lock(mutex_);
  return waiting_.size() + promising_.size();
}

ConnectionGate::Slot::Slot(std::shared_ptr<ConnectionGate> gate) : gate_(std::move(gate)) {}

ConnectionGate::Slot::~Slot() {
  if (!gate_) return;
  bool trim = false;
  {
    std::lock_guard lock(gate_->mutex_);
    --gate_->open_;
    if (phase_ != Phase::Started) {
      if (phase_ == Phase::Waiting)
        (promising_ ? gate_->promising_ : gate_->waiting_).erase(place_);
      ++gate_->ended_waiting_;
    }
    if (gate_->waiting_.empty() && gate_->promising_.empty() &&
        gate_->ended_waiting_ >= kTrimAfterWaitingEnded) {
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
  evict();
}

bool ConnectionGate::Slot::started() {
  std::lock_guard lock(gate_->mutex_);
  if (phase_ == Phase::Evicted) return false;
  if (phase_ == Phase::Waiting) {
    (promising_ ? gate_->promising_ : gate_->waiting_).erase(place_);
    phase_ = Phase::Started;
    evict_ = nullptr;
  }
  return true;
}

void ConnectionGate::Slot::promising() {
  std::lock_guard lock(gate_->mutex_);
  if (phase_ != Phase::Waiting || promising_) return;
  gate_->promising_.splice(gate_->promising_.end(), gate_->waiting_, place_);
  promising_ = true;
}

}  // namespace plotforge::server::http
