/*
 * Checks that to_json writes each transform variant as a JSON object with its type name first,
 * whole numbers with a trailing .0, and NaN or infinity as null.
 */
#include "core/transform_json.hpp"

#include <cmath>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

TEST(TransformJson, WritesTypeFirstAndNullForNonFinite) {
  EXPECT_EQ(to_json(transforms::Transform{transforms::Linear{0, 1}}),
            R"({"type":"Linear","min":0.0,"max":1.0})");
  EXPECT_EQ(to_json(transforms::Transform{transforms::Log{NAN, INFINITY}}),
            R"({"type":"Log","decades_offset":null,"pos_decades":null})");
  EXPECT_EQ(
      to_json(transforms::Transform{transforms::Biex{262144, 0, 4.5, -10}}),
      R"({"type":"Biex","max":262144.0,"neg_decades":0.0,"pos_decades":4.5,"width_basis":-10.0})");
}

}  // namespace
}  // namespace plotforge::core
