// The process-wide logger: one line per record on standard output,
//   [2026-01-02T03:04:05Z INFO  server] listening on https://127.0.0.1:3001
// filtered per target by directives ("error", "server=info,graphics=warn").
//
// Install it once at start-up; until then nothing is written. Every line is
// written whole, so records from many threads never interleave.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace plotforge::core::log {

enum class Level : std::uint8_t { Off, Error, Warn, Info, Debug, Trace };

// "off", "error", ..., "trace", compared case-insensitively.
[[nodiscard]] std::optional<Level> parse_level(std::string_view text);

// A comma-separated list of directives: a level alone sets it for every
// target; target=level sets it for targets starting with `target` (the
// longest matching prefix wins); a target alone enables everything for it.
// Directives that do not read are skipped; with no directive at all the
// level is "error".
class Filter {
 public:
  [[nodiscard]] static Filter parse(std::string_view directives);
  [[nodiscard]] bool enabled(Level level, std::string_view target) const;
  [[nodiscard]] Level level_for(std::string_view target) const;

 private:
  Level default_ = Level::Error;
  std::vector<std::pair<std::string, Level>> targets_;
};

// The filter to use when none is configured: "info" when the service's log
// switch (SKARV), fully lower-cased, holds "graphics" anywhere, else "error".
[[nodiscard]] std::string_view default_filter(std::optional<std::string_view> skarv);

enum class Style { Auto, Always, Never };

// "always" and "never"; any other text (or none) is automatic.
[[nodiscard]] Style parse_style(std::optional<std::string_view> text);

// One whole line, line feed included. `colour` wraps the brackets and the level
// in terminal colours. Line breaks in `message` are followed by four blanks.
[[nodiscard]] std::string format_line(std::time_t time, Level level, std::string_view target,
                                      std::string_view message, bool colour);

// Where finished lines go: called with one whole line at a time, never from
// two threads at once.
using Sink = std::function<void(std::string_view line)>;

// Replaces the process-wide logger. Without a sink lines go to standard
// output, and the automatic style colours them when that is a terminal; a
// sink (a test's, say) gets them uncoloured unless the style is "always".
void install(Filter filter, Style style, Sink sink = {});

[[nodiscard]] bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, std::string_view message);

inline void error(std::string_view target, std::string_view message) {
  write(Level::Error, target, message);
}
inline void warn(std::string_view target, std::string_view message) {
  write(Level::Warn, target, message);
}
inline void info(std::string_view target, std::string_view message) {
  write(Level::Info, target, message);
}
inline void debug(std::string_view target, std::string_view message) {
  write(Level::Debug, target, message);
}

}  // namespace plotforge::core::log
