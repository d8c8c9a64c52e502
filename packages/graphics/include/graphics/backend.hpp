// The GPU context of the process, built once before the server listens:
// device and queue, the built-in fonts, the settings, and the render
// pipelines with the glyph brush.
//
//   auto settings = parse_backend(config.backend);
//   auto backend = create_backend(settings);   // Expected<Backend, GraphicsError>
//   if (!backend) { log the debug_string; exit 1 }
//
// Renders take the server's one-holder lock around the Backend for their whole
// length, so nothing in here is shared between two renders at once.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include <core/expected.hpp>

#include "graphics/error.hpp"
#include "graphics/fonts.hpp"
#include "graphics/gpu/gpu.hpp"
#include "graphics/gpu/instrumentation.hpp"
#include "graphics/settings.hpp"

namespace plotforge::graphics {

// Built by the render pipelines (src/pipelines/); the Backend only holds them.
class GlyphBrush;
class GlyphPipeline;
class PlotPipeline;
class GeometryPipeline;

struct BackendOptions {
  // Runs the Vulkan validation layer (when installed) and reports each message.
  bool validation = false;
  std::function<void(std::string_view)> on_validation_message;
  // For tests (graphics/gpu/instrumentation.hpp): counts the driver's host
  // memory for our objects; injects device faults into the queue.
  std::shared_ptr<gpu::HostAllocationCount> host_allocations;
  std::shared_ptr<gpu::FaultInjection> faults;
};

struct Backend {
  std::shared_ptr<GlyphBrush> brush;  // over `fonts`, font identifier = slot
  std::shared_ptr<GlyphPipeline> glyph_pipeline;
  gpu::Device device;
  gpu::Queue queue;
  std::shared_ptr<PlotPipeline> plot_pipeline;
  std::shared_ptr<GeometryPipeline> geometry_pipeline;
  Settings render_settings;
  FontSet fonts;
  BackendOptions options;  // what it was built with, to build it again
};

inline constexpr std::string_view kNoAdapterMessage =
    "Failed to acquire GPU Adapter, does this OS have access to a GPU?";

// Instance over settings.backends, a low-power adapter (any device type, CPU
// included), a device with the default limits, the fonts, then the pipelines.
// The instance and adapter are let go once the device exists.
// Errors: Graphics(kNoAdapterMessage) when no adapter is found;
// RequestDeviceError with the GPU layer's error when the device is refused;
// Graphics when a built-in font does not parse; whatever build_pipelines returns.
[[nodiscard]] core::Expected<Backend, GraphicsError> create_backend(
    const Settings& settings, const BackendOptions& options = {});

// Replaces everything in the Backend (device, queue, fonts, brush, pipelines)
// by a new build with its settings and options, for a device that is lost.
// Errors: those of create_backend; the Backend is left as it was then.
[[nodiscard]] core::Expected<void, GraphicsError> rebuild_backend(Backend& backend);

// Fills the brush and the three pipelines of a Backend whose device, queue and
// fonts are set: the plot pipeline, then the brush and the glyph pipeline over
// its cache size, then the geometry pipeline. Defined with the pipelines
// (src/pipelines/build.cpp).
[[nodiscard]] core::Expected<void, GraphicsError> build_pipelines(Backend& backend);

}  // namespace plotforge::graphics
