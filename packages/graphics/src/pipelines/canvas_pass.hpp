// What every render pipeline that draws onto the canvas shares: the uniform
// block bound as group 0 (the canvas's orthographic projection, read by the
// vertex stage) and the blended colour target of the canvas's format.
#pragma once

#include <string_view>

#include <core/expected.hpp>

#include "graphics/canvas.hpp"
#include "graphics/error.hpp"
#include "graphics/gpu/gpu.hpp"

namespace plotforge::graphics {

struct PipelineGlobals {
  gpu::Buffer buffer;  // one 4x4 float matrix
  gpu::BindGroupLayout layout;
  gpu::BindGroup group;
};

// The buffer, its layout and bind group, labelled "Global Buffer: " + name,
// "Global Bindgroup Layout: " + name and "Global Bindgroup: " + name.
// Errors: Graphics with the GPU layer's text.
[[nodiscard]] core::Expected<PipelineGlobals, GraphicsError> create_globals(gpu::Device& device,
                                                                            std::string_view name);

// Queues the projection of `canvas` into the globals for the next submit.
// Errors: Graphics with the GPU layer's text.
[[nodiscard]] core::Expected<void, GraphicsError> write_projection(const PipelineGlobals& globals,
                                                                   gpu::Queue& queue,
                                                                   const Canvas& canvas);

// The fragment stage of `module` ("main") writing the canvas with alpha blending.
[[nodiscard]] gpu::FragmentState canvas_fragment(const gpu::ShaderModule& module);

}  // namespace plotforge::graphics
