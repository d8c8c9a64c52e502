/*
 * Exercises Expected: a value, or an error built with fail(...); value_or on failure; moving out a
 * move-only value; and a void result whose error type has no default constructor.
 */
#include "core/expected.hpp"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

Expected<int, std::string> half(int n) {
  // fail(...) converts to the Expected return type, here for odd n such as 3.
  if (n % 2 != 0) return fail(std::string("odd"));
  return n / 2;
}

TEST(Expected, CarriesValueOrError) {
  auto ok = half(4);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 2);
  auto bad = half(3);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "odd");
  EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Expected, MovesOnlyValues) {
  Expected<std::unique_ptr<int>, int> r = std::make_unique<int>(7);
  // value() on an rvalue moves the unique_ptr out; taking it from an lvalue would need a copy,
  // which does not compile.
  auto owned = std::move(r).value();
  EXPECT_EQ(*owned, 7);
}

TEST(Expected, VoidWithNonDefaultError) {
  struct NoDefault {
    explicit NoDefault(int c) : code(c) {}
    int code;
  };
  // A default-constructed void Expected is a success and needs no NoDefault.
  Expected<void, NoDefault> ok;
  EXPECT_TRUE(ok);
  Expected<void, NoDefault> bad = fail(NoDefault(3));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().code, 3);
}

}  // namespace
}  // namespace plotforge::core
