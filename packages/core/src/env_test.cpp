/*
 * Tests the accepted switch words, and refuses spaces around them and near misses. Also checks
 * that env_var treats invalid UTF-8 like an unset variable.
 */
#include <core/env.hpp>

#include <gtest/gtest.h>

#include <cstdlib>

namespace plotforge::core {
namespace {

TEST(Env, ParseBool) {
  for (const char* yes : {"t", "T", "1", "true", "TRUE", "True"})
    EXPECT_TRUE(parse_bool(yes)) << yes;
  for (const char* no : {"", "0", "2", "yes", "on", "f", "false", " 1", "1 ", "tru", "truee"}) {
    EXPECT_FALSE(parse_bool(no)) << no;
  }
}

TEST(Env, InvalidUtf8CountsAsUnset) {
  ::setenv("PF_ENV_TEST_OK", "gr\xc3\xa4phics", 1);
  ::setenv("PF_ENV_TEST_BAD", "gr\xff", 1);
  EXPECT_EQ(env_var("PF_ENV_TEST_OK"), "gr\xc3\xa4phics");
  EXPECT_EQ(env_var("PF_ENV_TEST_BAD"), std::nullopt);
  EXPECT_EQ(env_var("PF_ENV_TEST_UNSET_XYZ"), std::nullopt);
  // An overlong form, a surrogate, a value above U+10FFFF and a truncated three-byte sequence,
  // each refused.
  for (const char* bad : {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    EXPECT_FALSE(is_valid_utf8(bad));
  }
  // A four-byte sequence is accepted.
  EXPECT_TRUE(is_valid_utf8("\xf0\x9f\x98\x80"));
}

}  // namespace
}  // namespace plotforge::core
