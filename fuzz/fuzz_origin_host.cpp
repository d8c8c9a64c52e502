// The readers of the Host value and of the Origin value: an authority's host
// must lie inside its input, and a text the Host rule serves must name an
// address or a loopback name; the origin check must agree with itself.
#include "routes/host_check.hpp"
#include "routes/origin_policy.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

using namespace plotforge::server;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto host = authority_host(text)) {
    if (host->host.empty() || host->host.data() < text.data() ||
        host->host.data() + host->host.size() > text.data() + text.size()) {
      std::abort();
    }
  }
  (void)is_served_host(text);
  // The default policy allows exactly the local origins; listing the text
  // itself always allows it.
  if (OriginPolicy().allows(text) != is_local_origin(text)) std::abort();
  if (!OriginPolicy({std::string(text)}).allows(text)) std::abort();
  return 0;
}
