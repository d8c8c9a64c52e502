// Request targets of HTTP/1.1: a server must accept the absolute form
// ("http://host:port/path?query") as well as the origin form ("/path?query")
// and route both alike.
#pragma once

#include <string>
#include <string_view>

namespace plotforge::server::http {

// The origin form of `target`: an absolute-form target without its scheme
// and authority ("/" when its path is empty); any other target as it is.
[[nodiscard]] std::string origin_form(std::string_view target);

}  // namespace plotforge::server::http
