#include <core/utf8.hpp>

#include <string_view>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

using namespace std::string_view_literals;

TEST(Utf8, StepsOverWellFormedSequencesAndMeasuresIllFormedOnes) {
  const struct {
    std::string_view text;
    std::size_t length, bad;
    bool incomplete;
  } cases[] = {
      {"a"sv, 1, 0, false},
      {"\0"sv, 1, 0, false},
      {"\xc2\x80"sv, 2, 0, false},
      {"\xe0\xa0\x80"sv, 3, 0, false},
      {"\xed\x9f\xbf"sv, 3, 0, false},  // U+D7FF, just below the surrogates
      {"\xf0\x90\x80\x80"sv, 4, 0, false},
      {"\xf4\x8f\xbf\xbf"sv, 4, 0, false},  // U+10FFFF
      {"\x80"sv, 0, 1, false},              // a lone continuation byte
      {"\xc1\xbf"sv, 0, 1, false},          // overlong two-byte form
      {"\xf5\x80\x80\x80"sv, 0, 1, false},  // no such lead byte
      {"\xe0\x9f\x80"sv, 0, 1, false},      // overlong three-byte form
      {"\xed\xa0\x80"sv, 0, 1, false},      // a surrogate
      {"\xf0\x8f\xbf\xbf"sv, 0, 1, false},  // overlong four-byte form
      {"\xf4\x90\x80\x80"sv, 0, 1, false},  // above U+10FFFF
      {"\xe2\x82\x41"sv, 0, 2, false},      // the third byte is not a continuation
      {"\xe2\x82"sv, 0, 2, true},
      {"\xf0\x9f\x98"sv, 0, 3, true},
      {"\xf0"sv, 0, 1, true},
  };
  for (const auto& c : cases) {
    const Utf8Step step = utf8_step(c.text, 0);
    EXPECT_EQ(step.length, c.length) << ::testing::PrintToString(std::string(c.text));
    EXPECT_EQ(step.bad, c.bad) << ::testing::PrintToString(std::string(c.text));
    EXPECT_EQ(step.incomplete, c.incomplete) << ::testing::PrintToString(std::string(c.text));
  }
  // A step starts where it is asked to.
  EXPECT_EQ(utf8_step("ab\xc3\xa4"sv, 2).length, 2u);
}

}  // namespace
}  // namespace plotforge::core
