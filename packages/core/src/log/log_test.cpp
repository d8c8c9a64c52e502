/*
 * Tests the logger's pure pieces: line layout with and without colour, filter directives, the
 * default filter chosen from the switch text, and the style words. It then installs a sink to
 * check that only records passing the filter reach it. format_line gets a fixed time, so the
 * expected lines are exact.
 */
#include <core/log.hpp>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace plotforge::core::log {
namespace {

// 2001-02-03T04:05:06Z
constexpr std::time_t kTime = 981173106;

TEST(Log, LineForm) {
  const struct {
    Level level;
    const char* target;
    const char* message;
    const char* line;
  } cases[] = {
      {Level::Info, "server", "listening on http://127.0.0.1:1",
       "[2001-02-03T04:05:06Z INFO  server] listening on http://127.0.0.1:1\n"},
      {Level::Warn, "server", "w", "[2001-02-03T04:05:06Z WARN  server] w\n"},
      {Level::Error, "plotforge", "a\nb", "[2001-02-03T04:05:06Z ERROR plotforge] a\n    b\n"},
      {Level::Debug, "", "no target", "[2001-02-03T04:05:06Z DEBUG] no target\n"},
      {Level::Trace, "graphics::settings", "",
       "[2001-02-03T04:05:06Z TRACE graphics::settings] \n"},
  };
  // INFO and WARN are followed by two spaces to keep the width, an empty target drops its space,
  // and an empty message still ends with "] " and a newline.
  for (const auto& c : cases) {
    EXPECT_EQ(format_line(kTime, c.level, c.target, c.message, false), c.line);
  }
}

TEST(Log, ColourWrapsBracketsAndLevelOnly) {
  EXPECT_EQ(format_line(kTime, Level::Error, "server", "m", true),
            "\x1b[90m[\x1b[0m2001-02-03T04:05:06Z \x1b[31mERROR\x1b[0m server\x1b[90m]\x1b[0m m\n");
}

TEST(Log, FilterDirectives) {
  const struct {
    const char* directives;
    const char* target;
    Level most_verbose;  // the most verbose level that passes
  } cases[] = {
      {"info", "server", Level::Info},
      {"warn", "graphics::settings", Level::Warn},
      {"", "server", Level::Error},
      {"off", "server", Level::Off},
      {"error,server=debug", "server", Level::Debug},
      {"error,server=debug", "plotforge", Level::Error},
      {"graphics=warn,graphics::settings=trace", "graphics::settings", Level::Trace},
      {"graphics::settings=trace,graphics=warn", "graphics::settings", Level::Trace},
      {"graphics::settings=trace,graphics=warn", "graphics::device", Level::Warn},
      {"INFO", "server", Level::Info},
      {"server", "server", Level::Trace},
      {"server=bogus,warn", "server", Level::Warn},
      {" info , server = off ", "server", Level::Off},
  };
  // Each row checks level_for directly: bare words become Trace targets, an unknown level drops
  // its pair, and blanks around names and values are ignored.
  for (const auto& c : cases) {
    Filter f = Filter::parse(c.directives);
    EXPECT_EQ(f.level_for(c.target), c.most_verbose) << c.directives << " / " << c.target;
  }
  EXPECT_FALSE(Filter::parse("off").enabled(Level::Error, "x"));
  // Warn lets the more severe Error through but not the more verbose Info.
  EXPECT_TRUE(Filter::parse("warn").enabled(Level::Error, "x"));
  EXPECT_FALSE(Filter::parse("warn").enabled(Level::Info, "x"));
}

TEST(Log, DefaultFilterFromTheLogSwitch) {
  const struct {
    std::optional<std::string_view> skarv;
    std::string_view want;
  } cases[] = {
      {std::nullopt, "error"},    {"graph", "error"},     {"GRAPHIC", "error"},
      {"Graphics-Debug", "info"}, {"x,GRAPHICS", "info"}, {"\u0393GRAPHICS", "info"},
      {"GRAPH\u0130CS", "error"},  // "i" + U+0307 is not "i"
  };
  // "GRAPHIC" lacks the final s, and a leading Greek capital lower-cases without harm. U+0130
  // lower-cases to two code points and so breaks the word.
  for (const auto& c : cases) EXPECT_EQ(default_filter(c.skarv), c.want) << c.skarv.value_or("-");
}

TEST(Log, StyleWords) {
  EXPECT_EQ(parse_style("always"), Style::Always);
  EXPECT_EQ(parse_style("never"), Style::Never);
  // Style words are case-sensitive, so a capitalised word falls back to Auto.
  EXPECT_EQ(parse_style("Always"), Style::Auto);
  EXPECT_EQ(parse_style(std::nullopt), Style::Auto);
}

TEST(Log, InstalledSinkGetsTheLinesTheFilterLetsThrough) {
  std::vector<std::string> lines;
  install(Filter::parse("warn"), Style::Auto,
          [&](std::string_view line) { lines.emplace_back(line); });
  error("server", "a\nb");
  info("server", "dropped");
  // install replaces the process-wide logger, so this install with Off stops further records from
  // reaching the sink above.
  install(Filter::parse("off"), Style::Never);
  error("server", "after");
  ASSERT_EQ(lines.size(), 1u);
  // A sink is no terminal: the automatic style writes no colours.
  EXPECT_EQ(lines[0].front(), '[');
  EXPECT_TRUE(lines[0].ends_with(" ERROR server] a\n    b\n")) << lines[0];
}

}  // namespace
}  // namespace plotforge::core::log
