#include "admission/rotation.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace plotforge::server {
namespace {

struct Named {
  std::string name;
};

// Takes the turn of the first connection in the rotation.
std::string next(Rotation<Named>& r) { return r.take_turn(r.queues().begin())->name; }

void push(Rotation<Named>& r, std::uint64_t connection, std::string name) {
  r.push(connection, std::make_unique<Named>(Named{std::move(name)}));
}

// A newcomer joins at the back of the round: before the connection that has
// just had its turn, after every other, and each time it comes again alike.
TEST(Rotation, NewcomersJoinAtTheBackOfTheRound) {
  Rotation<Named> r;
  for (const char* n : {"a1", "a2", "a3"}) push(r, 1, n);
  push(r, 2, "b1");
  std::vector<std::string> turns{next(r)};  // a1: a goes to the back
  push(r, 3, "c1");                         // after b, before a
  turns.push_back(next(r));                 // b1: b leaves
  push(r, 4, "d1");                         // after a and c: b had the latest turn
  while (!r.empty()) turns.push_back(next(r));
  EXPECT_EQ(turns, (std::vector<std::string>{"a1", "b1", "c1", "a2", "d1", "a3"}));
  EXPECT_EQ(r.size(), 0u);
}

}  // namespace
}  // namespace plotforge::server
