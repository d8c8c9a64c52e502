#include <core/unicode_case.hpp>

#include <cstdint>
#include <cstdlib>

#include <unicase.h>

#include <core/ascii.hpp>
#include <core/utf8.hpp>

namespace plotforge::core {

namespace {

bool ascii_only(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool well_formed(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const Utf8Step step = utf8_step(text, i);
    if (step.length == 0) return false;
    i += step.length;
  }
  return true;
}

}  // namespace

std::string unicode_lower(std::string_view text) {
  if (text.empty()) return {};
  // ASCII letters map to ASCII letters alone, and no context rule applies
  // to them, so plain ASCII text (most names) takes the short road.
  if (ascii_only(text)) return ascii_lower(text);
  // The library would put U+FFFD in place of ill-formed bytes.
  if (!well_formed(text)) return ascii_lower(text);
  // Names are short: map into a buffer on the stack and let the library
  // allocate only when the result outgrows it.
  std::uint8_t buffer[128];
  std::size_t length = sizeof buffer;
  const auto* in = reinterpret_cast<const std::uint8_t*>(text.data());
  std::uint8_t* out = u8_tolower(in, text.size(), "", nullptr, buffer, &length);
  if (out == nullptr) return ascii_lower(text);  // out of memory
  std::string lowered(reinterpret_cast<const char*>(out), length);
  if (out != buffer) std::free(out);
  return lowered;
}

}  // namespace plotforge::core
