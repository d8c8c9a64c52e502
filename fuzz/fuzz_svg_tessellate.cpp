// SVG layer text read back into paths and tessellated: any bytes must give
// triangles whose indices stay inside the vertex list, or an error value.
#include <cstdint>
#include <string_view>

#include "pipelines/geometry.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;  // layers are small; bigger inputs only slow the run
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto buffers = plotforge::graphics::tessellate_svg(text);
  if (!buffers) return 0;
  for (std::uint32_t i : buffers->indices) {
    if (i >= buffers->vertices.size()) __builtin_trap();
  }
  for (const auto& v : buffers->vertices) {
    if (v.prim_id >= buffers->primitives.size()) __builtin_trap();
  }
  for (const auto& p : buffers->primitives) {
    if (p.transform >= buffers->transforms.size()) __builtin_trap();
  }
  return 0;
}
