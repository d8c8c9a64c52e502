#include <core/utf8.hpp>

namespace plotforge::core {

Utf8Step utf8_step(std::string_view text, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned c = byte(i);
  if (c < 0x80) return {.length = 1};
  std::size_t need;
  // The second byte's range shuts out overlong forms (E0, F0), surrogates
  // (ED) and code points above U+10FFFF (F4).
  unsigned lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    need = 2;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    need = 3;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return {.bad = 1};
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= text.size()) return {.bad = k, .incomplete = true};
    const unsigned b = byte(i + k);
    const unsigned low = k == 1 ? lo : 0x80;
    const unsigned high = k == 1 ? hi : 0xBF;
    if (b < low || b > high) return {.bad = k};
  }
  return {.length = need + 1};
}

}  // namespace plotforge::core
