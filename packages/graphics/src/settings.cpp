/*
 * Turns a backend name into Settings whose backends bitmask picks the GPU backends to try. The
 * name is lower-cased with full Unicode rules and must equal a table entry exactly, with no
 * trimming. An unknown name gets the primary set and an info log line.
 */
#include "graphics/settings.hpp"

#include <string>
#include <utility>

#include <core/log.hpp>
#include <core/unicode_case.hpp>

#include "graphics/gpu/types.hpp"

namespace plotforge::graphics {
namespace {

namespace bit = gpu::backend_bit;

}  // namespace

Settings parse_backend(std::string_view value) {
  // The "primary" row and the fallback below carry the same bits.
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
  // Surrounding spaces are kept, so " metal" matches nothing.
  const std::string name = core::unicode_lower(value);
  for (const auto& [text, bits] : kSets) {
    if (name == text) {
      settings.backends = bits;
      return settings;
    }
  }
  // Same bits as the "primary" entry.
  settings.backends = bit::Vulkan | bit::Metal | bit::Dx12 | bit::BrowserWebGpu;
  constexpr std::string_view kTarget = "graphics::settings";
  // The message is only built when info logging is enabled for this target.
  if (core::log::enabled(core::log::Level::Info, kTarget)) {
    core::log::info(kTarget, "Unknown backend: " + name +
                                 ".\nOptions: all, vulkan, metal, dx11, dx12, gl, primary, and "
                                 "secondary.\n Choosing default: primary");
  }
  return settings;
}

}  // namespace plotforge::graphics
