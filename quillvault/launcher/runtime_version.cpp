#include "runtime_version.hpp"

#include <charconv>

namespace quillvault::launcher {
namespace {

// Reads the decimal number at the front of `text` and the "." after it.
bool take_part(std::string_view& text, int want) {
  int value = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || value != want) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  if (text.empty() || text.front() != '.') return false;
  text.remove_prefix(1);
  return true;
}

}  // namespace

bool same_engine_line(std::string_view running, int major, int minor) {
  return take_part(running, major) && take_part(running, minor);
}

}  // namespace quillvault::launcher
