/*
 * Checks same_engine_line against engine 11.3 using texts whose leading numbers match, grow
 * longer, are missing, or come after a prefix. Only texts whose first two numbers are exactly 11
 * and 3, each followed by a dot, match.
 */
#include "runtime_version.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace quillvault::launcher {
namespace {

TEST(SameEngineLineTest, ComparesMajorAndMinorOnly) {
  struct Case {
    std::string_view running;
    bool same;
  };
  // "11.3" fails because take_part also needs a dot after the minor; "v11.3.1" fails because
  // from_chars finds no digit at the front.
  const Case cases[] = {
      {"11.3.244.8-node.33", true},
      {"11.3.244.8", true},
      {"11.3.0.0", true},
      {"11.30.1.0", false},  // a longer minor is another line
      {"111.3.1.0", false},
      {"1.3.1.0", false},
      {"12.4.254.21-node.33", false},
      {"11.4.1.0", false},
      {"11.3", false},
      {"11", false},
      {"", false},
      {"v11.3.1", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(same_engine_line(c.running, 11, 3), c.same) << c.running;
  }
}

}  // namespace
}  // namespace quillvault::launcher
