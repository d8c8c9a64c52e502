#include <array>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <string_view>

#include "vector/element.hpp"

namespace plotforge::vector {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the well-formed UTF-8 sequence at the start of `s` that encodes a
// character XML allows, or 0 when there is none.
std::size_t xml_char_length(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(s[i]); };
  std::uint8_t b0 = byte(0);
  if (b0 < 0x80) {
    return (b0 >= 0x20 || b0 == 0x09 || b0 == 0x0A || b0 == 0x0D) ? 1 : 0;
  }
  std::size_t length;
  std::uint32_t cp;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
    cp = b0 & 0x1F;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    cp = b0 & 0x0F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    cp = b0 & 0x07;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(i) & 0x3F);
  }
  bool overlong = (length == 3 && cp < 0x800) || (length == 4 && cp < 0x10000);
  bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (overlong || surrogate || cp > 0x10FFFF || cp == 0xFFFE || cp == 0xFFFF) return 0;
  return length;
}

// Bytes copied as they stand: printable ASCII but for the escaped ones.
constexpr std::array<bool, 256> plain_bytes(bool escape_greater) {
  std::array<bool, 256> t{};
  for (int b = 0x20; b < 0x7F; ++b) t[b] = b != '&' && b != '<' && !(escape_greater && b == '>');
  return t;
}
constexpr std::array<bool, 256> kPlainInValue = plain_bytes(false);
constexpr std::array<bool, 256> kPlainInText = plain_bytes(true);

// Copies `s` with the escapes of one context: "&" and "<" always, ">" in text.
void append_escaped(std::string& out, std::string_view s, bool escape_greater) {
  std::size_t i = 0;
  while (i < s.size()) {
    // Runs of printable ASCII that need no escape are copied at once: most
    // values are numbers, and a series chart's points run to many kilobytes.
    const auto& plain = escape_greater ? kPlainInText : kPlainInValue;
    std::size_t run = i;
    while (run < s.size() && plain[static_cast<std::uint8_t>(s[run])]) ++run;
    if (run > i) {
      out.append(s, i, run - i);
      i = run;
      continue;
    }
    char c = s[i];
    if (c == '&') {
      out += "&amp;";
      ++i;
    } else if (c == '<') {
      out += "&lt;";
      ++i;
    } else if (c == '>' && escape_greater) {
      out += "&gt;";
      ++i;
    } else {
      std::size_t n = xml_char_length(s.substr(i));
      if (n == 0) {
        out += kReplacement;
        ++i;
      } else {
        out.append(s, i, n);
        i += n;
      }
    }
  }
}

// True when no byte of `s` is a quote, "&", "<", a control byte or a byte
// outside ASCII: such a value is written between double quotes as it stands.
// Sixteen or eight bytes are tested at a time, as a series chart's points run
// to many kilobytes of digits.
bool quiet_value(std::string_view s) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= s.size(); i += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
    // As signed bytes, those from 0x80 are negative, so one compare finds
    // them and the control bytes.
    __m128i loud = _mm_cmplt_epi8(v, _mm_set1_epi8(0x20));
    for (char b : {'\x7F', '"', '\'', '&', '<'})
      loud = _mm_or_si128(loud, _mm_cmpeq_epi8(v, _mm_set1_epi8(b)));
    if (_mm_movemask_epi8(loud) != 0) return false;
  }
#endif
  constexpr std::uint64_t kOnes = 0x0101010101010101ull;
  constexpr std::uint64_t kHigh = 0x8080808080808080ull;
  auto has_zero = [](std::uint64_t v) { return ((v - kOnes) & ~v & kHigh) != 0; };
  auto has_byte = [&](std::uint64_t v, std::uint8_t b) { return has_zero(v ^ (kOnes * b)); };
  for (; i + 8 <= s.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, s.data() + i, sizeof v);
    // Bytes below 0x20 borrow into their high bit; bytes from 0x80 have it set.
    const bool loud = ((v - kOnes * 0x20) & ~v & kHigh) != 0 || (v & kHigh) != 0 ||
                      has_byte(v, 0x7F) || has_byte(v, '"') || has_byte(v, '\'') ||
                      has_byte(v, '&') || has_byte(v, '<');
    if (loud) return false;
  }
  for (; i < s.size(); ++i) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    if (!kPlainInValue[b] || b == '"' || b == '\'') return false;
  }
  return true;
}

}  // namespace

void write_svg_text(std::string& out, const Element& element) {
  if (element.is_text()) {
    append_escaped(out, element.text(), true);
    return;
  }
  out += '<';
  out += element.name();
  // The attributes are kept in ascending byte order of their names.
  for (const auto& [name, value] : element.attributes()) {
    if (quiet_value(value)) {
      out += ' ';
      out += name;
      out += "=\"";
      out += value;
      out += '"';
      continue;
    }
    bool has_double = value.find('"') != std::string::npos;
    bool has_single = value.find('\'') != std::string::npos;
    if (has_double && has_single) continue;
    char quote = has_double ? '\'' : '"';
    out += ' ';
    out += name;
    out += '=';
    out += quote;
    append_escaped(out, value, false);
    out += quote;
  }
  bool any_child = false;
  for (const Element& child : element.children()) {
    if (!child.drawable()) continue;
    if (!any_child) {
      out += '>';
      any_child = true;
    }
    out += '\n';
    write_svg_text(out, child);
  }
  if (!any_child) {
    out += "/>";
    return;
  }
  out += "\n</";
  out += element.name();
  out += '>';
}

std::string to_svg_text(const Element& element) {
  std::string out;
  write_svg_text(out, element);
  return out;
}

}  // namespace plotforge::vector
