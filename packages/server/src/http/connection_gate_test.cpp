#include "http/connection_gate.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include <server/config.hpp>

namespace plotforge::server::http {
namespace {

using Slot = std::shared_ptr<ConnectionGate::Slot>;

// Admits a connection whose eviction is counted in `evicted`.
Slot admit(ConnectionGate& gate, int& evicted) {
  auto slot = gate.admit();
  if (slot) slot->on_evict([&evicted] { ++evicted; });
  return slot;
}

// Past the open bound the oldest connection that has sent nothing gives
// way; when every one has begun, the new one has no place.
TEST(ConnectionGate, TheOldestWaitingGivesWayThenNewOnesAreRefused) {
  auto gate = std::make_shared<ConnectionGate>(3, 100);
  int evicted[5] = {};
  std::vector<Slot> slots;
  for (int i = 0; i < 3; ++i) slots.push_back(admit(*gate, evicted[i]));
  ASSERT_TRUE(slots[1]->started());
  slots.push_back(admit(*gate, evicted[3]));  // takes the place of 0
  ASSERT_TRUE(slots[3]);
  EXPECT_EQ(evicted[0], 1);
  EXPECT_FALSE(slots[0]->started());  // too late: it was evicted
  slots[0].reset();
  EXPECT_EQ(gate->open(), 3u);
  ASSERT_TRUE(slots[2]->started());
  ASSERT_TRUE(slots[3]->started());
  EXPECT_EQ(gate->waiting(), 0u);
  EXPECT_FALSE(gate->admit());  // all three speak
  EXPECT_EQ(evicted[1] + evicted[2] + evicted[3], 0);
  slots[1].reset();
  EXPECT_TRUE(admit(*gate, evicted[4]));  // a place came free
}

// The waiting bound holds below the open bound; an eviction that comes
// before its callback is set runs the callback at once.
TEST(ConnectionGate, WaitingConnectionsAreBoundedInNumber) {
  auto gate = std::make_shared<ConnectionGate>(100, 2);
  int evicted[3] = {};
  Slot a = admit(*gate, evicted[0]);
  Slot b = admit(*gate, evicted[1]);
  Slot c = gate->admit();  // evicts `a`
  EXPECT_EQ(evicted[0], 1);
  EXPECT_EQ(gate->waiting(), 2u);
  EXPECT_EQ(gate->open(), 3u);  // `a` holds its descriptor until it ends
  Slot d = gate->admit();       // evicts `b`
  c->on_evict([&evicted] { ++evicted[2]; });
  EXPECT_EQ(evicted[1], 1);
  Slot e = gate->admit();  // evicts `c`, whose callback is already set
  EXPECT_EQ(evicted[2], 1);
  int late = 0;
  Slot f = gate->admit();  // evicts `d`, whose callback comes after
  d->on_evict([&late] { ++late; });
  EXPECT_EQ(late, 1);
}

// Waiting connections seen stalling in their first message give way first,
// then those not looked at yet, then those whose client sent a whole first
// message: oldest first among each.
TEST(ConnectionGate, StalledGoFirstPromisingLast) {
  auto gate = std::make_shared<ConnectionGate>(100, 3);
  int evicted[7] = {};
  std::vector<Slot> slots;
  for (int i = 0; i < 3; ++i) slots.push_back(admit(*gate, evicted[i]));
  slots[0]->looked_at(true);
  slots[2]->looked_at(false);
  slots.push_back(admit(*gate, evicted[3]));  // evicts 2, stalled
  EXPECT_EQ(evicted[2], 1);
  slots.push_back(admit(*gate, evicted[4]));  // evicts 1, the oldest not looked at
  EXPECT_EQ(evicted[1], 1);
  slots[3]->looked_at(true);
  slots[4]->looked_at(true);
  slots.push_back(admit(*gate, evicted[5]));  // only promising ones wait: the oldest, 0, goes
  EXPECT_EQ(evicted[0], 1);
  slots.push_back(admit(*gate, evicted[6]));  // 5, not looked at, goes before them
  EXPECT_EQ(evicted[5], 1);
  EXPECT_EQ(evicted[3] + evicted[4] + evicted[6], 0);
  ASSERT_TRUE(slots[3]->started());
  EXPECT_EQ(gate->waiting(), 2u);
}

TEST(ConnectionGate, DefaultBoundKeepsDescriptorsInReserve) {
  EXPECT_EQ(default_max_connections(20000), 20000u - 1024);
  EXPECT_EQ(default_max_connections(1024), 1024u - 102);
  EXPECT_EQ(default_max_connections(300), 300u - 64);
  EXPECT_EQ(default_max_connections(48), 16u);
}

}  // namespace
}  // namespace plotforge::server::http
