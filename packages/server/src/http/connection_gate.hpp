// The bound on open connections, and on those still waiting for their first
// bytes (a TLS handshake in progress, or a plain connection that has sent
// nothing yet), which are the cheapest to give up.
//
// A connection past the open bound would take a descriptor the service needs
// for its own files, and every waiting one holds memory (a TLS session's
// buffers) for nothing it has asked for yet. So a new connection takes the
// place of a waiting one when either bound is reached: a flood of silent
// connections or unfinished handshakes cannot keep out a client that speaks
// at once (the liveness check). When every open connection has begun
// speaking, the new one is closed at once.
//
// Waiting connections give way in this order, the oldest first within each:
// those seen stalling inside their first message (part of a ClientHello),
// then those not looked at yet, then those whose client sent a whole first
// message at once, as real clients do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

namespace plotforge::server::http {

class ConnectionGate : public std::enable_shared_from_this<ConnectionGate> {
 public:
  class Slot;

  // Use std::make_shared: places hold the gate by a shared pointer.
  ConnectionGate(std::size_t max_open, std::size_t max_waiting);
  ConnectionGate(const ConnectionGate&) = delete;
  ConnectionGate& operator=(const ConnectionGate&) = delete;

  // A place for a just-accepted connection, held until it ends; null when
  // there is none (the connection is to be closed at once). The place may
  // be that of a waiting connection, which is then evicted.
  [[nodiscard]] std::shared_ptr<Slot> admit();

  [[nodiscard]] std::size_t open() const;
  // Connections waiting for their first bytes or their handshake.
  [[nodiscard]] std::size_t waiting() const;
  [[nodiscard]] std::size_t max_open() const { return max_open_; }

 private:
  friend class Slot;
  using Waiting = std::list<Slot*>;

  // The next one to give way; null when none waits.
  Slot* next_to_go_locked();
  [[nodiscard]] std::size_t waiting_locked() const;

  const std::size_t max_open_;
  const std::size_t max_waiting_;
  mutable std::mutex mutex_;
  std::size_t open_ = 0;
  // Waiting connections by how they look, each oldest first.
  Waiting stalled_, unseen_, promising_;
  // Connections that ended while waiting since the heap was last trimmed.
  std::size_t ended_waiting_ = 0;
};

class ConnectionGate::Slot {
 public:
  explicit Slot(std::shared_ptr<ConnectionGate> gate);
  ~Slot();  // gives the place back
  Slot(const Slot&) = delete;
  Slot& operator=(const Slot&) = delete;

  // What evicting the connection does (it may be called on any thread);
  // called at once when it was evicted already. Set once, before waiting.
  void on_evict(std::function<void()> evict);
  // The connection sent its first bytes (or finished its handshake): it
  // keeps its place from now on. False when it was evicted already.
  bool started();
  // Still waiting: what its client sent so far was looked at, and holds its
  // whole first message (`whole`) or stops inside it.
  void looked_at(bool whole);

 private:
  friend class ConnectionGate;
  enum class Phase { Waiting, Started, Evicted };

  std::shared_ptr<ConnectionGate> gate_;
  Phase phase_ = Phase::Waiting;  // under the gate's mutex
  Waiting* list_ = nullptr;       // the gate's list it waits in, while Waiting
  Waiting::iterator place_;       // its place there
  std::function<void()> evict_;   // under the gate's mutex
};

}  // namespace plotforge::server::http
