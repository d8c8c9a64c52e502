// Renderer settings, read once at start-up from the BACKEND text.
#pragma once

#include <cstdint>
#include <string_view>

#include <core/text_style.hpp>

namespace plotforge::graphics {

using core::TextStyle;

struct Settings {
  // GPU backends the instance may use (gpu::backend_bit): 2 Vulkan, 4 Metal,
  // 8 DirectX 12, 16 DirectX 11, 32 OpenGL, 64 browser WebGPU.
  std::uint32_t backends = 0;
  // The style of the axis labels: 11.2, light, Fira Sans (font slot 7).
  TextStyle text_style{11.2f, 1, 1};
};

// Lower-cases `value` and matches it against all, vulkan, metal, dx12, dx11,
// gl, webgpu, primary and secondary. Anything else selects the primary set and
// logs "Unknown backend: ..." at info level (target "graphics::settings").
// Never fails.
[[nodiscard]] Settings parse_backend(std::string_view value);

}  // namespace plotforge::graphics
