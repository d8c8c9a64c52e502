/*
 * Checks that default-constructed requests hold what the decoder leaves for absent fields.
 */
#include "core/requests.hpp"

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

TEST(Requests, DefaultsMatchTheWireDefaults) {
  EXPECT_TRUE(RequestHistogram{}.compressed);
  EXPECT_FALSE(StoreGraphRequest{}.x_axis.has_value());
}

}  // namespace
}  // namespace plotforge::core
