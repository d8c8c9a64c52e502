// Finding the file of an installed font family (fontconfig).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace plotforge::vector::detail {

struct FontFile {
  std::string path;
  std::uint32_t index = 0;  // face index within the file
};

// The regular face of the installed family named exactly `family`; when there
// is none and the family is one of the common metric-compatible names, the
// regular face of its Liberation stand-in. None otherwise: unlike fontconfig's
// own matching, which always offers some font, an unknown family is not found.
[[nodiscard]] std::optional<FontFile> find_font_file(std::string_view family);

// The Liberation family standing in for `family`, or empty.
[[nodiscard]] std::string_view font_alias(std::string_view family);

}  // namespace plotforge::vector::detail
