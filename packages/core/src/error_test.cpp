/*
 * Checks both renderings of a histogram error.
 */
#include <core/error.hpp>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

TEST(CoreError, DisplayAndDebugForms) {
  const CoreError plain = CoreError::histogram("Invalid Histogram Length: 4");
  EXPECT_EQ(to_string(plain), "Histogram Error: Invalid Histogram Length: 4");
  EXPECT_EQ(debug_string(plain), "Histogram(\"Invalid Histogram Length: 4\")");
  const CoreError quoted = CoreError::histogram("a \"b\"\\\n");
  // The quote, backslash and newline in the message each gain a backslash in the debug form.
  EXPECT_EQ(debug_string(quoted), "Histogram(\"a \\\"b\\\"\\\\\\n\")");
}

}  // namespace
}  // namespace plotforge::core
