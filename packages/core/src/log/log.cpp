/*
 * Filters, formats and writes log lines through one process-wide logger. install builds a Logger
 * from a Filter, a colour style and an optional sink, and publishes it through an atomic pointer.
 * enabled and write load that pointer and ask its Filter whether the level passes for the target;
 * write then formats the line with format_line and sends it to the sink or to standard output
 * under a mutex. Before the first install nothing is enabled and write drops every record.
 */
#include <core/log.hpp>

#include <core/ascii.hpp>
#include <core/unicode_case.hpp>

#include <unistd.h>
#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace plotforge::core::log {
namespace {

const char* level_text(Level level) {
  switch (level) {
    case Level::Error:
      return "ERROR";
    case Level::Warn:
      // Padded to five characters so every level takes the same width in a line.
      return "WARN ";
    case Level::Info:
      return "INFO ";
    case Level::Debug:
      return "DEBUG";
    case Level::Trace:
      return "TRACE";
    case Level::Off:
      break;
  }
  return "";
}

const char* level_colour(Level level) {
  // Terminal escape sequences, which format_line emits only when colour is on.
  switch (level) {
    case Level::Error:
      return "\x1b[31m";
    case Level::Warn:
      return "\x1b[33m";
    case Level::Info:
      return "\x1b[32m";
    case Level::Debug:
      return "\x1b[34m";
    case Level::Trace:
      return "\x1b[36m";
    case Level::Off:
      break;
  }
  return "";
}

struct Logger {
  Filter filter;
  bool colour = false;
  Sink sink;  // empty: standard output
};

// Installed once at start-up and never freed, so a record written while the
// process exits still finds it.
std::atomic<Logger*> g_logger{nullptr};
// Serialises the output of write and the pointer swap in install, so lines from different threads
// do not interleave.
std::mutex g_write_mutex;

}  // namespace

std::optional<Level> parse_level(std::string_view text) {
  // Matching is case-insensitive and ASCII only, so "INFO" parses, as the tests show.
  std::string t = ascii_lower(text);
  if (t == "off") return Level::Off;
  if (t == "error") return Level::Error;
  if (t == "warn") return Level::Warn;
  if (t == "info") return Level::Info;
  if (t == "debug") return Level::Debug;
  if (t == "trace") return Level::Trace;
  return std::nullopt;
}

// Directives are split on commas and trimmed. A bare level sets the default, a bare word that is
// not a level becomes a target at Trace, and target=level adds a target; a pair with an unknown
// level or an empty target is skipped. For example, "info,server=off" gives default Info and
// server Off.
Filter Filter::parse(std::string_view directives) {
  Filter f;
  while (true) {
    auto comma = directives.find(',');
    std::string_view d = trim_blanks(directives.substr(0, comma));
    if (!d.empty()) {
      auto eq = d.find('=');
      if (eq == std::string_view::npos) {
        if (auto level = parse_level(d)) {
          f.default_ = *level;
        } else {
          f.targets_.emplace_back(std::string(d), Level::Trace);
        }
      } else if (auto level = parse_level(trim_blanks(d.substr(eq + 1)))) {
        std::string_view target = trim_blanks(d.substr(0, eq));
        if (!target.empty()) {
          f.targets_.emplace_back(std::string(target), *level);
        }
      }
    }
    if (comma == std::string_view::npos) break;
    directives.remove_prefix(comma + 1);
  }
  return f;
}

Level Filter::level_for(std::string_view target) const {
  Level level = default_;
  std::size_t best = 0;
  bool matched = false;
  for (const auto& [prefix, l] : targets_) {
    // Targets match by raw string prefix and the longest prefix wins; with >= a later directive of
    // equal length beats an earlier one. "graphics=warn,graphics::settings=trace" gives
    // graphics::settings Trace in either order.
    if (target.substr(0, prefix.size()) == prefix && (!matched || prefix.size() >= best)) {
      level = l;
      best = prefix.size();
      matched = true;
    }
  }
  return level;
}

bool Filter::enabled(Level level, std::string_view target) const {
  // A record passes when it is no more verbose than the target's level; the tests show that a
  // filter level of Off blocks even Error.
  return level != Level::Off && level <= level_for(target);
}

std::string_view default_filter(std::optional<std::string_view> skarv) {
  // The switch text is fully Unicode lower-cased before the search, so "graphics" in any case
  // matches anywhere in it.
  if (skarv && unicode_lower(*skarv).find("graphics") != std::string::npos) return "info";
  return "error";
}

Style parse_style(std::optional<std::string_view> text) {
  // Only these exact, case-sensitive words count; anything else, and no text at all, gives Auto.
  if (text == "always") return Style::Always;
  if (text == "never") return Style::Never;
  return Style::Auto;
}

std::string format_line(std::time_t time, Level level, std::string_view target,
                        std::string_view message, bool colour) {
  std::tm tm{};
  // The stamp is in UTC, independent of the local time zone.
  gmtime_r(&time, &tm);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &tm);

  std::string line;
  // This is only a starting capacity; the string still grows when colour codes push it past that.
  line.reserve(message.size() + target.size() + 40);
  const char* dim = colour ? "\x1b[90m" : "";
  const char* reset = colour ? "\x1b[0m" : "";
  line += dim;
  line += '[';
  line += reset;
  line += stamp;
  line += ' ';
  if (colour) line += level_colour(level);
  line += level_text(level);
  line += reset;
  if (!target.empty()) {
    line += ' ';
    line += target;
  }
  line += dim;
  line += ']';
  line += reset;
  line += ' ';
  for (char c : message) {
    line += c;
    // Each continuation line of a multi-line message is indented four spaces under the header.
    if (c == '\n') line += "    ";
  }
  line += '\n';
  return line;
}

void install(Filter filter, Style style, Sink sink) {
  // Only standard output without a sink counts as a terminal, so Auto writes colour to a tty and
  // never to a sink.
  const bool terminal = !sink && ::isatty(STDOUT_FILENO) == 1;
  const bool colour = style == Style::Always || (style == Style::Auto && terminal);
  auto* logger = new Logger{std::move(filter), colour, std::move(sink)};
  // An earlier logger is kept (and never freed) for threads that may still
  // read it; the list keeps it reachable, so leak checks do not count it.
  static auto* retired = new std::vector<Logger*>;
  std::lock_guard lock(g_write_mutex);
  // exchange hands back the previous logger, which goes to the retired list instead of being
  // deleted.
  if (Logger* earlier = g_logger.exchange(logger, std::memory_order_acq_rel)) {
    retired->push_back(earlier);
  }
}

bool enabled(Level level, std::string_view target) {
  Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger && logger->filter.enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) {
  Logger* logger = g_logger.load(std::memory_order_acquire);
  // The filter is checked before formatting, so dropped records cost no string work.
  if (!logger || !logger->filter.enabled(level, target)) return;
  // The time is read and the line formatted outside the lock; only the output step is serialised.
  std::string line = format_line(std::time(nullptr), level, target, message, logger->colour);
  std::lock_guard lock(g_write_mutex);
  if (logger->sink) {
    logger->sink(line);
    return;
  }
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Each line is flushed so output appears promptly even when standard output is buffered.
  std::fflush(stdout);
}

}  // namespace plotforge::core::log
