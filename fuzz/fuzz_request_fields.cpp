// The readers of single request fields: the request target (absolute form to
// origin form) and the Content-Type media type. Each result must lie inside
// its input.
#include "http/request_target.hpp"
#include "routes/media_type.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace plotforge::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string origin = http::origin_form(text);
  if (origin.size() > text.size() + 1) std::abort();
  if (auto media = parse_media_type(text)) {
    auto inside = [&](std::string_view part) {
      return part.data() >= text.data() && part.data() + part.size() <= text.data() + text.size();
    };
    if (media->type.empty() || media->subtype.empty() || !inside(media->type) ||
        !inside(media->subtype)) {
      std::abort();
    }
  }
  return 0;
}
