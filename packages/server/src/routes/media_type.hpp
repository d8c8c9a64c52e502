// The media-type grammar of HTTP (type "/" subtype, then parameters whose
// values are tokens or quoted strings), for the store routes' Content-Type
// check.
#pragma once

#include <optional>
#include <string_view>

namespace plotforge::server {

struct MediaType {
  std::string_view type;     // as sent; compare case-insensitively
  std::string_view subtype;  // as sent; compare case-insensitively
};

// Success: the type and subtype of `text` (blanks at either end allowed).
// Nothing when any part of it breaks the grammar: a blank around "/", a
// parameter without "=" or without a name, a value that is neither a token
// nor a closed quoted string, or anything left over.
[[nodiscard]] std::optional<MediaType> parse_media_type(std::string_view text);

}  // namespace plotforge::server
