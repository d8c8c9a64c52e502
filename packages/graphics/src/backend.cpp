/*
 * Builds the Backend from an instance, an adapter and a device, then the fonts and render
 * pipelines. rebuild_backend repeats the whole build with the stored settings and options and
 * swaps the result in.
 */
#include "graphics/backend.hpp"

namespace plotforge::graphics {

core::Expected<Backend, GraphicsError> create_backend(const Settings& settings,
                                                      const BackendOptions& options) {
  // The instance and adapter live only in the inner scope; just the device and queue are carried
  // out of it.
  std::optional<gpu::DeviceAndQueue> created;
  {
    // Zero backend bits means every backend but Null.
    gpu::Instance instance = gpu::Instance::create(
        {.backends = settings.backends == 0 ? ~gpu::backend_bit::Null : settings.backends,
         .validation = options.validation,
         .on_validation_message = options.on_validation_message,
         .host_allocations = options.host_allocations,
         .faults = options.faults});
    std::optional<gpu::Adapter> adapter = instance.request_adapter(
        {.power_preference = gpu::PowerPreference::LowPower, .force_fallback_adapter = false});
    if (!adapter) return core::fail(GraphicsError::graphics(std::string(kNoAdapterMessage)));
    auto device = adapter->request_device({});
    if (!device) return core::fail(GraphicsError::request_device(device.error()));
    created.emplace(std::move(*device));
  }
  auto fonts = load_fonts();
  if (!fonts) return core::fail(fonts.error());
  // The null fields are left for build_pipelines, which runs on the assembled Backend; its error
  // fails the whole creation.
  Backend backend{nullptr,
                  nullptr,
                  std::move(created->device),
                  std::move(created->queue),
                  nullptr,
                  nullptr,
                  settings,
                  *fonts,
                  options};
  if (auto built = build_pipelines(backend); !built) return core::fail(built.error());
  return backend;
}

core::Expected<void, GraphicsError> rebuild_backend(Backend& backend) {
  auto fresh = create_backend(backend.render_settings, backend.options);
  // On failure the old Backend is left as it was; only a successful build replaces it.
  if (!fresh) return core::fail(fresh.error());
  backend = std::move(*fresh);
  return {};
}

}  // namespace plotforge::graphics
