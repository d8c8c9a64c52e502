#include "text_label/shorten.hpp"

#include <gtest/gtest.h>

namespace plotforge::charts {
namespace {

// Ten pixels per character, the ellipsis included.
float ten_per_character(std::string_view s) {
  float n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80 ? 10.0f : 0.0f;
  return n;
}

TEST(ShortenText, Table) {
  struct Case {
    const char* text;
    float max;
    Shorten side;
    const char* shown;
  };
  const Case cases[] = {
      {"  abc  ", 100, Shorten::FromEnd, "abc"},  // fits: trimmed, no ellipsis
      {"\xC2\xA0"
       "abc\xE3\x80\x80",
       100, Shorten::FromStart, "abc"},  // Unicode blanks trimmed
      {"hello world", 60, Shorten::FromEnd, "hell\xE2\x80\xA6"},
      // Stops right after "hello ": the blank is trimmed after measuring.
      {"hello world", 71, Shorten::FromEnd, "hello\xE2\x80\xA6"},
      {"hello world", 71, Shorten::FromStart, "\xE2\x80\xA6world"},
      {"abc", 0, Shorten::FromEnd, "\xE2\x80\xA6"},
      {"abc", -5, Shorten::FromStart, "\xE2\x80\xA6"},
      {"", 0, Shorten::FromEnd, ""},
      {"   ", -5, Shorten::FromEnd, ""},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 25, Shorten::FromEnd, "\xC3\xA9\xE2\x80\xA6"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9", 25, Shorten::FromStart, "\xE2\x80\xA6\xC3\xA9"},
      // Exactly as wide as the room: it fits (only a wider text is cut).
      {"abc", 30, Shorten::FromEnd, "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten_text(c.text, c.max, c.side, ten_per_character), c.shown)
        << c.text << " in " << c.max;
  }
}

TEST(ShortenText, MalformedUtf8StillEnds) {
  const std::string text =
      "ab\xE2\x80"
      "cd\xFF\xC3";
  const std::string shown = shorten_text(text, 25, Shorten::FromEnd, ten_per_character);
  EXPECT_LT(shown.size(), text.size() + 3);
}

}  // namespace
}  // namespace plotforge::charts

namespace plotforge::charts {
namespace {

// A long name used to take one measurement per character of a text as long as
// itself; it is cut to the longest text that can be shown first.
TEST(ShortenText, VeryLongTextIsCutBeforeMeasuring) {
  const std::string text(200000, 'a');
  int calls = 0;
  const MeasureWidth counting = [&](std::string_view s) {
    ++calls;
    return ten_per_character(s);
  };
  const std::string post = shorten_text(text, 1e9f, Shorten::FromEnd, counting);
  EXPECT_EQ(post, std::string(kMaxShownCharacters, 'a') + "\xE2\x80\xA6");
  const std::string pre = shorten_text("x" + text, 35, Shorten::FromStart, counting);
  EXPECT_EQ(pre,
            "\xE2\x80\xA6"
            "aa");
  EXPECT_LT(calls, 2 * static_cast<int>(kMaxShownCharacters) + 10);
}

}  // namespace
}  // namespace plotforge::charts
