#include "vector/measure_text.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <thread>
#include <vector>

#include "utils/font_cache.hpp"
#include "utils/font_lookup.hpp"

namespace plotforge::vector {
namespace {

// Liberation Sans, which stands in for Arial: 2048 units per em, ascent 1854,
// descent -434, so at a scale of 12 a font unit is 12 / 2288 pixels.
constexpr float kUnit = 12.0f / 2288.0f;

// After a failure has been recorded, this returns {-1, -1} so the test can continue.
TextSize measure(std::string_view family, std::string_view text, float scale = 12.0f) {
  auto size = measure_text(family, text, scale, scale);
  EXPECT_TRUE(size.has_value());
  return size ? *size : TextSize{-1, -1};
}

TEST(MeasureText, EmptyAndBlankTexts) {
  TextSize empty = measure("Arial", "");
  EXPECT_EQ(empty.width, 0.0f);
  EXPECT_EQ(empty.height, 0.0f);
  // Blanks have no outline, so the height stays 0 while the width counts their advances.
  TextSize blanks = measure("Arial", "   ");
  EXPECT_FLOAT_EQ(blanks.width, 3 * 569 * kUnit * 1.172f);
  EXPECT_EQ(blanks.height, 0.0f);
}

TEST(MeasureText, WidthIsTheAdvanceTimes1172AndHeightIsWholePixels) {
  TextSize zero = measure("Arial", "0");
  // For example, 1139 * 12 / 2288 is about 5.974 pixels, and times 1.172 that is about 7.001.
  EXPECT_FLOAT_EQ(zero.width, 1139 * kUnit * 1.172f);
  // The height is a whole number because each outline box is rounded outwards to pixels.
  EXPECT_EQ(zero.height, 9.0f);
  TextSize ten = measure("Arial", "10");
  EXPECT_FLOAT_EQ(ten.width, 2 * 1139 * kUnit * 1.172f);
}

TEST(MeasureText, PairKerningNarrowsTheText) {
  // The kern table moves V 152 units towards A.
  float a = measure("Arial", "A").width;
  float v = measure("Arial", "V").width;
  float av = measure("Arial", "AV").width;
  // 152 units are about 0.797 pixels, or about 0.934 after the 1.172 factor. The check uses a
  // tolerance because three widths are combined.
  EXPECT_NEAR(av, a + v - 152 * kUnit * 1.172f, 1e-4);
}

TEST(MeasureText, MetricCompatibleAliasesAndExactNames) {
  const float mono = measure("Liberation Mono", "A").width;
  const float serif = measure("Liberation Serif", "A").width;
  const float sans = measure("Liberation Sans", "A").width;
  // Distinct widths give the table below meaning: a wrong fallback would change the width.
  ASSERT_NE(mono, sans);
  ASSERT_NE(serif, sans);
  struct Case {
    const char* family;
    float width;
  };
  const Case cases[] = {
      {"Arial", sans},
      {"Helvetica", sans},
      {"Courier New", mono},
      {"Courier", mono},
      {"Times New Roman", serif},
      {"Times", serif},
      // Lookup is by exact name: another spelling is not installed and falls
      // back to the default font.
      {"liberation mono", sans},
      {"LiberationMono", sans},
      {"", sans},
      {"No Such Family", sans},
  };
  for (const Case& c : cases) EXPECT_EQ(measure(c.family, "A").width, c.width) << c.family;
  // The 17 characters include the NUL and the x after it; find_exact rejects the name, so the
  // default font is used.
  EXPECT_EQ(measure(std::string_view("Liberation Mono\0x", 17), "A").width, sans);
}

TEST(MeasureText, FontsAreLoadedOnceAndUnknownFamiliesLookedUpOnce) {
  // Warm the default font, so that only the family lookups below are counted.
  (void)measure("Warm Up Unknown Family", "0");
  (void)measure("Arial", "0");
  // Arial is cached now, so the next call must cause no lookup and no parse.
  auto before = detail::font_cache_stats();
  TextSize again = measure("Arial", "0");
  auto after = detail::font_cache_stats();
  EXPECT_EQ(after.parses, before.parses);
  EXPECT_EQ(after.lookups, before.lookups);
  EXPECT_FLOAT_EQ(again.width, 1139 * kUnit * 1.172f);

  // An unknown family costs one lookup and no parse, since the default font is already loaded, and
  // it measures the same as the default font.
  TextSize unknown = measure("Not Installed Anywhere", "0");
  auto first = detail::font_cache_stats();
  EXPECT_EQ(first.lookups, after.lookups + 1);
  EXPECT_EQ(unknown.width, again.width);
  EXPECT_EQ(unknown.height, again.height);
  (void)measure("Not Installed Anywhere", "0");
  // The repeat call is served from the family cache.
  EXPECT_EQ(detail::font_cache_stats().lookups, first.lookups);
}

TEST(MeasureText, FamilyCacheStaysBounded) {
  // More distinct unknown families than the cache keeps: the oldest is looked
  // up again, the newest is not.
  for (std::size_t i = 0; i <= detail::kFamilyCacheCapacity; ++i) {
    (void)measure("Bounded Family " + std::to_string(i), "1");
  }
  // The loop added capacity + 1 = 257 new names, so Bounded Family 0, inserted first, has been
  // evicted while the last one is still cached.
  auto before = detail::font_cache_stats();
  (void)measure("Bounded Family " + std::to_string(detail::kFamilyCacheCapacity), "1");
  EXPECT_EQ(detail::font_cache_stats().lookups, before.lookups);
  (void)measure("Bounded Family 0", "1");
  EXPECT_EQ(detail::font_cache_stats().lookups, before.lookups + 1);
}

TEST(MeasureText, OddTextsAndScalesNeverFail) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string_view text;
    float scale;
  };
  const Case cases[] = {
      {"\xF0\x9F\x98\x80 \xE4\xB8\xAD", 12},  // characters the font lacks
      {"\xFF\xFE broken \xC3", 12},           // malformed UTF-8
      {"1e38", 1e38f},
      {"huge", inf},
      {"nan", nan},
      {"zero", 0},
      {"negative", -12},
  };
  // Scales are not validated; only a font failure becomes an error, so every case must return a
  // value whatever its numbers.
  for (const Case& c : cases) {
    auto size = measure_text("Arial", c.text, c.scale, c.scale);
    EXPECT_TRUE(size.has_value()) << c.text;
  }
  // A character the font lacks maps to glyph 0, whose advance is not zero.
  TextSize missing = measure("Arial", "\xF0\x9F\x98\x80");
  EXPECT_GT(missing.width, 0.0f);  // drawn as the missing-glyph box
}

TEST(MeasureText, ConcurrentCallsAgree) {
  const float expected = measure("Arial", "262.14K").width;
  std::vector<std::thread> threads;
  std::vector<float> widths(8);
  // Eight threads share the caches and the fonts, and alternating the two names exercises both an
  // exact name and an alias.
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      float w = 0;
      for (int i = 0; i < 200; ++i)
        w = measure_text(i % 2 ? "Arial" : "Helvetica", "262.14K", 12, 12)->width;
      widths[t] = w;
    });
  }
  for (auto& th : threads) th.join();
  // The width from each thread's last call must match the single-threaded width exactly.
  for (float w : widths) EXPECT_EQ(w, expected);
}

TEST(DefaultFontBytes, AreTheInstalledStandInForArial) {
  auto bytes = default_font_bytes();
  ASSERT_TRUE(bytes.has_value());
  ASSERT_NE(bytes->bytes, nullptr);
  EXPECT_GT(bytes->bytes->size(), 1000u);
  EXPECT_EQ(bytes->index, 0u);
  auto again = default_font_bytes();
  EXPECT_EQ(again->bytes, bytes->bytes);  // read once, shared
}

TEST(FontLookup, AliasTable) {
  EXPECT_EQ(detail::font_alias("Arial"), "Liberation Sans");
  EXPECT_EQ(detail::font_alias("Times New Roman"), "Liberation Serif");
  EXPECT_EQ(detail::font_alias("Courier"), "Liberation Mono");
  // Alias lookup is case-sensitive.
  EXPECT_EQ(detail::font_alias("arial"), "");
  auto file = detail::find_font_file("Arial");
  ASSERT_TRUE(file.has_value());
  EXPECT_NE(file->path.find("LiberationSans-Regular"), std::string::npos) << file->path;
  // At this level an unknown family gives no file; the fallback happens only in measure_text.
  EXPECT_FALSE(detail::find_font_file("No Such Family").has_value());
}

}  // namespace
}  // namespace plotforge::vector

namespace plotforge::vector {
namespace {

TEST(MeasureTextDeathTest, MissingDefaultFontIsAnErrorNotACrash) {
  // The child is a fresh process (threadsafe style re-runs the binary), so its
  // font caches are empty and fontconfig starts from a configuration without fonts.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // FONTCONFIG_FILE is set before the child's first fontconfig call, so it sees no fonts. Both the
  // unknown family and Arial fall through to default_font_bytes, which reports the default font as
  // missing, and the exact message of the Arial error is checked as well.
  EXPECT_EXIT(
      {
        const std::string dir = ::testing::TempDir();
        const std::string conf = dir + "/no-fonts.conf";
        FILE* f = std::fopen(conf.c_str(), "w");
        std::fputs("<?xml version=\"1.0\"?>\n<fontconfig><cachedir>", f);
        std::fputs((dir + "/no-fonts-cache").c_str(), f);
        std::fputs("</cachedir></fontconfig>\n", f);
        std::fclose(f);
        setenv("FONTCONFIG_FILE", conf.c_str(), 1);
        auto unknown = measure_text("Some Family", "0", 12, 12);
        auto arial = measure_text("Arial", "0", 12, 12);
        auto bytes = default_font_bytes();
        bool ok =
            !unknown && unknown.error().kind == VectorErrorKind::DefaultFontMissing && !arial &&
            !bytes &&
            error_text(arial.error()) == "Text Error: the default font Arial is not installed";
        std::exit(ok ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace plotforge::vector
