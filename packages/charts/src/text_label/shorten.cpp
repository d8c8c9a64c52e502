#include "text_label/shorten.hpp"

#include <cstddef>
#include <cstdint>

namespace plotforge::charts {

namespace {

constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

bool is_white_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Length of the UTF-8 sequence that starts with byte b; a stray byte counts
// as one character so malformed input still shrinks.
std::size_t sequence_length(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 1;
}

bool is_continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// Byte length of the first character of a non-empty text.
std::size_t first_length(std::string_view s) {
  return std::min(sequence_length(static_cast<unsigned char>(s[0])), s.size());
}

// Byte length of the last character of a non-empty text.
std::size_t last_length(std::string_view s) {
  std::size_t start = s.size() - 1;
  std::size_t steps = 0;
  while (start > 0 && steps < 3 && is_continuation(static_cast<unsigned char>(s[start]))) {
    --start;
    ++steps;
  }
  if (start + sequence_length(static_cast<unsigned char>(s[start])) != s.size()) {
    return 1;  // malformed tail: drop one byte
  }
  return s.size() - start;
}

std::uint32_t decode(std::string_view s) {
  const auto b0 = static_cast<unsigned char>(s[0]);
  const std::size_t n = s.size();
  if (n == 1) return b0;
  std::uint32_t c = b0 & (0x7F >> n);
  for (std::size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  return c;
}

}  // namespace

std::string_view trim_white_space(std::string_view s) {
  while (!s.empty()) {
    const std::size_t n = first_length(s);
    if (!is_white_space(decode(s.substr(0, n)))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    const std::size_t n = last_length(s);
    if (!is_white_space(decode(s.substr(s.size() - n)))) break;
    s.remove_suffix(n);
  }
  return s;
}

std::string shorten_text(std::string_view text, float max_width, Shorten side,
                         const MeasureWidth& width) {
  const std::string_view trimmed = trim_white_space(text);
  std::string_view t = trimmed;
  // Shortening measures the text once per dropped character, so its cost
  // grows with the square of the length. A text longer than any room can
  // show is cut to kMaxShownCharacters first.
  std::size_t count = 0;
  std::size_t cut = 0;
  for (std::string_view rest = t; !rest.empty(); ++count) {
    const std::size_t n = side == Shorten::FromStart ? last_length(rest) : first_length(rest);
    if (count == kMaxShownCharacters) {
      t = side == Shorten::FromStart ? t.substr(t.size() - cut) : t.substr(0, cut);
      t = trim_white_space(t);
      break;
    }
    cut += n;
    side == Shorten::FromStart ? rest.remove_suffix(n) : rest.remove_prefix(n);
  }
  std::string probe;
  auto with_ellipsis = [&](std::string_view s) -> float {
    probe.assign(s);
    probe += kEllipsis;
    return width(probe);
  };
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
  // t is a part of trimmed, so fewer bytes means fewer characters.
  if (t.size() == trimmed.size()) {
    return std::string(t);
  }
  std::string shown;
  shown.reserve(t.size() + kEllipsis.size());
  if (side == Shorten::FromStart) {
    shown.append(kEllipsis).append(t);
  } else {
    shown.append(t).append(kEllipsis);
  }
  return shown;
}

}  // namespace plotforge::charts
