#include "graphics/settings.hpp"

#include <string>
#include <utility>

#include <core/log.hpp>

#include "graphics/gpu/types.hpp"

namespace plotforge::graphics {
namespace {

namespace bit = gpu::backend_bit;

// Lower-cases ASCII letters and the Latin-1 and Latin Extended-A capitals
// written in UTF-8; every other byte stays as it is. Backend names are ASCII,
// so this only has to keep other text intact for the message.
std::string lower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 'A' && c <= 'Z') {
      out += static_cast<char>(c - 'A' + 'a');
    } else if (c == 0xC3 && i + 1 < text.size()) {
      unsigned char next = static_cast<unsigned char>(text[i + 1]);
      // U+00C0..U+00DE except U+00D7 (multiplication sign).
      if (next >= 0x80 && next <= 0x9E && next != 0x97) next += 0x20;
      out += static_cast<char>(c);
      out += static_cast<char>(next);
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace

Settings parse_backend(std::string_view value) {
  static const std::pair<std::string_view, std::uint32_t> kSets[] = {
      {"all", bit::Vulkan | bit::Metal | bit::Dx12 | bit::Dx11 | bit::Gl | bit::BrowserWebGpu},
      {"vulkan", bit::Vulkan},
      {"metal", bit::Metal},
      {"dx12", bit::Dx12},
      {"dx11", bit::Dx11},
      {"gl", bit::Gl},
      {"webgpu", bit::BrowserWebGpu},
      {"primary", bit::Vulkan | bit::Metal | bit::Dx12 | bit::BrowserWebGpu},
      {"secondary", bit::Gl | bit::Dx11},
  };
  Settings settings;
  std::string name = lower(value);
  for (const auto& [text, bits] : kSets) {
    if (name == text) {
      settings.backends = bits;
      return settings;
    }
  }
  settings.backends = bit::Vulkan | bit::Metal | bit::Dx12 | bit::BrowserWebGpu;
  constexpr std::string_view kTarget = "graphics::settings";
  if (core::log::enabled(core::log::Level::Info, kTarget)) {
    core::log::info(kTarget, "Unknown backend: " + name +
                                 ".\nOptions: all, vulkan, metal, dx11, dx12, gl, primary, and "
                                 "secondary.\n Choosing default: primary");
  }
  return settings;
}

}  // namespace plotforge::graphics
