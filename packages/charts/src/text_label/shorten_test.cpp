#include "text_label/shorten.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <vector/measure_text.hpp>

namespace plotforge::charts {
namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";

float width_of(std::string_view family, std::string_view s, float font_size) {
  auto size = vector::measure_text(family, s, font_size, font_size);
  EXPECT_TRUE(size.has_value());
  return size ? size->width : 0.0f;
}

// The shortening as it was first written: it measures the whole remaining text
// once per dropped character. Kept as the reference that the walk over the
// text must match byte for byte (the cut of long texts that it also made is
// left out: it never touched texts of up to 1,024 characters).
std::string shorten_by_remeasuring(std::string_view text, float max_width, Shorten side,
                                   const std::function<float(std::string_view)>& width) {
  auto is_continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  auto first_length = [](std::string_view s) {
    const auto b = static_cast<unsigned char>(s[0]);
    const std::size_t n = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    return std::min(n, s.size());
  };
  auto last_length = [&](std::string_view s) {
    std::size_t start = s.size() - 1;
    while (start > 0 && is_continuation(static_cast<unsigned char>(s[start]))) --start;
    return s.size() - start;
  };
  const std::string_view trimmed = trim_white_space(text);
  std::string_view t = trimmed;
  auto with_ellipsis = [&](std::string_view s) { return width(std::string(s) + "\xE2\x80\xA6"); };
  if (width(t) > max_width && !(with_ellipsis(t) < max_width)) {
    while (!t.empty()) {
      if (side == Shorten::FromStart) {
        t.remove_prefix(first_length(t));
      } else {
        t.remove_suffix(last_length(t));
      }
      const float measured = with_ellipsis(t);
      t = trim_white_space(t);
      if (measured < max_width) break;
    }
  }
  if (t.size() == trimmed.size()) return std::string(t);
  return side == Shorten::FromStart ? std::string(kEllipsis) + std::string(t)
                                    : std::string(t) + std::string(kEllipsis);
}

std::string shorten(std::string_view text, float max_width, Shorten side,
                    std::string_view family = "Arial", float font_size = 15.0f) {
  auto shown = shorten_text(text, max_width, side, family, font_size);
  EXPECT_TRUE(shown.has_value());
  return shown ? *shown : "<error>";
}

TEST(ShortenText, Table) {
  const float hello_blank = width_of("Arial", "hello \xE2\x80\xA6", 15);
  const float blank_world = width_of("Arial", " world\xE2\x80\xA6", 15);
  const float abc = width_of("Arial", "abc", 15);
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
      // Stops right after "hello ": the blank is trimmed after measuring, and
      // the ellipsis follows the word directly.
      {"hello world", std::nextafter(hello_blank, 1e9f), Shorten::FromEnd, "hello\xE2\x80\xA6"},
      // The same width exactly does not fit: only a narrower text stops, and
      // "hello" is never measured on its own, as the next drop measures "hell".
      {"hello world", hello_blank, Shorten::FromEnd, "hell\xE2\x80\xA6"},
      {"hello world", std::nextafter(blank_world, 1e9f), Shorten::FromStart, "\xE2\x80\xA6world"},
      {"abc", 0, Shorten::FromEnd, "\xE2\x80\xA6"},
      {"abc", -5, Shorten::FromStart, "\xE2\x80\xA6"},
      {"", 0, Shorten::FromEnd, ""},
      {"   ", -5, Shorten::FromEnd, ""},
      // Exactly as wide as the room: it fits (only a wider text is cut).
      {"abc", abc, Shorten::FromEnd, "abc"},
      {"abc", abc, Shorten::FromStart, "abc"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(shorten(c.text, c.max, c.side), c.shown) << c.text << " in " << c.max;
  }
}

// Random labels over kerning pairs, blanks of several kinds, accents,
// characters without a glyph and combining marks, in several fonts, sizes and
// rooms, the rooms including the exact widths of cuts (where the strict "<"
// decides) and their neighbouring floats.
TEST(ShortenText, MatchesRemeasuringEveryCut) {
  const std::vector<std::string> pieces = {
      "A",
      "V",
      "T",
      "o",
      "W",
      "a",
      "y",
      ".",
      ",",
      "1",
      "7",
      "L",
      "'",
      "f",
      "i",
      " ",
      " ",
      "\t",
      "\xC2\xA0",
      "\xE2\x80\x83",
      "\xC3\xA9",
      "\xC3\x85",
      "\xCC\x81",          // combining acute accent
      "\xE2\x80\x8B",      // zero-width space
      "\xE4\xB8\xAD",      // a CJK character that the Latin fonts lack
      "\xF0\x9F\x98\x80",  // an emoji
      "\xE2\x80\xA6",      // the ellipsis itself
      "CD4",
      "AVAT",
      "To"};
  const char* families[] = {"Arial", "Liberation Serif", "Liberation Mono", "No Such Family"};
  const float sizes[] = {15.0f, 10.0f, 6.0f, 1638.4f, 0.5f};
  std::mt19937 random(16);
  int compared = 0;
  for (int label = 0; label < 1500; ++label) {
    std::string text;
    const int length = label % 50 == 0 ? 200 : static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) text += pieces[random() % pieces.size()];
    const char* family = families[random() % std::size(families)];
    const float size = sizes[random() % std::size(sizes)];
    const auto width = [&](std::string_view s) { return width_of(family, s, size); };
    const float full = width(text);
    std::vector<float> rooms = {0.0f,
                                -1.0f,
                                full,
                                std::nextafter(full, -1e30f),
                                full * static_cast<float>(random() % 1000) / 1000.0f,
                                std::numeric_limits<float>::infinity()};
    // Exact widths of a random prefix and a random suffix with the ellipsis.
    const std::string_view trimmed = trim_white_space(text);
    if (!trimmed.empty()) {
      std::size_t cut = random() % trimmed.size();
      while (cut > 0 && (static_cast<unsigned char>(trimmed[cut]) & 0xC0) == 0x80) --cut;
      for (const float w : {width(std::string(trimmed.substr(0, cut)) + std::string(kEllipsis)),
                            width(std::string(trimmed.substr(cut)) + std::string(kEllipsis))}) {
        rooms.push_back(w);
        rooms.push_back(std::nextafter(w, 1e30f));
        rooms.push_back(std::nextafter(w, -1e30f));
      }
    }
    for (const float room : rooms) {
      for (const Shorten side : {Shorten::FromStart, Shorten::FromEnd}) {
        ASSERT_EQ(shorten(text, room, side, family, size),
                  shorten_by_remeasuring(text, room, side, width))
            << "text '" << text << "' in " << room << " px, " << family << " " << size
            << (side == Shorten::FromStart ? " from the start" : " from the end");
        ++compared;
      }
    }
  }
  EXPECT_GT(compared, 0);
}

// Long names were cut to 1,024 characters before they were measured, so a
// long name that fits its room still lost its end to an ellipsis.
TEST(ShortenText, LongTextThatFitsIsWrittenUnchanged) {
  std::string text;
  for (int i = 0; i < 3000; ++i) text += static_cast<char>('a' + i % 26);
  const float full = width_of("Arial", text, 15);
  for (const Shorten side : {Shorten::FromStart, Shorten::FromEnd}) {
    EXPECT_EQ(shorten(text, full, side), text);
    const std::string shown = shorten(text, full / 2, side);
    EXPECT_EQ(shown, shorten_by_remeasuring(text, full / 2, side, [](std::string_view s) {
                return width_of("Arial", s, 15);
              }));
  }
}

TEST(ShortenText, MalformedUtf8StillEnds) {
  const std::string text =
      "ab\xE2\x80"
      "cd\xFF\xC3";
  for (const Shorten side : {Shorten::FromStart, Shorten::FromEnd}) {
    const std::string shown = shorten(text, 25, side);
    EXPECT_LT(shown.size(), text.size() + 3);
  }
}

}  // namespace
}  // namespace plotforge::charts
