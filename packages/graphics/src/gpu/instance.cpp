// Instance, adapters and device creation.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gpu/internal.hpp"

namespace plotforge::graphics::gpu {
namespace {

// Requested only when the descriptor asks for validation and the debug-utils extension is present,
// because the messenger that reports its messages needs that extension.
constexpr const char* kValidationLayer = "VK_LAYER_KHRONOS_validation";

// Severity and type are ignored here: the messenger itself filters them. `user` is the
// InstanceImpl that created the messenger. Returning VK_FALSE leaves the Vulkan call that raised
// the message to run on unchanged.
VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT,
                                                VkDebugUtilsMessageTypeFlagsEXT,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                void* user) {
  auto* instance = static_cast<InstanceImpl*>(user);
  // A missing callback data pointer or message becomes an empty view, so neither the user hook nor
  // fprintf is handed a null pointer.
  std::string_view text = data && data->pMessage ? data->pMessage : "";
  if (instance->on_validation_message) {
    instance->on_validation_message(text);
  } else {
    // The length is passed with %.*s because a string_view need not end in a NUL.
    std::fprintf(stderr, "vulkan validation: %.*s\n", static_cast<int>(text.size()), text.data());
  }
  return VK_FALSE;
}

// Uses the two-call enumeration: count first, then fill. A failure in either call counts as "layer
// absent", so instance creation simply goes on without it.
bool has_layer(const char* name) {
  std::uint32_t count = 0;
  if (vkEnumerateInstanceLayerProperties(&count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkLayerProperties> layers(count);
  if (vkEnumerateInstanceLayerProperties(&count, layers.data()) != VK_SUCCESS) return false;
  return std::any_of(layers.begin(), layers.end(), [&](const VkLayerProperties& l) {
    return std::strcmp(l.layerName, name) == 0;
  });
}

// Same two-call pattern as has_layer; a null layer name asks for the extensions of the
// implementation and of implicitly enabled layers.
bool has_instance_extension(const char* name) {
  std::uint32_t count = 0;
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr) != VK_SUCCESS) return false;
  std::vector<VkExtensionProperties> extensions(count);
  if (vkEnumerateInstanceExtensionProperties(nullptr, &count, extensions.data()) != VK_SUCCESS)
    return false;
  return std::any_of(extensions.begin(), extensions.end(), [&](const VkExtensionProperties& e) {
    return std::strcmp(e.extensionName, name) == 0;
  });
}

// Vulkan device types the layer has no name for fall into DeviceType::Other, which ranks last in
// rank().
DeviceType device_type(VkPhysicalDeviceType type) {
  switch (type) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU:
      return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU:
      return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU:
      return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU:
      return DeviceType::Cpu;
    default:
      return DeviceType::Other;
  }
}

// What the adapter can give, in the layer's terms.
Limits adapter_limits(const VkPhysicalDeviceLimits& l) {
  Limits limits;
  limits.max_texture_dimension_2d = l.maxImageDimension2D;
  // Fixed at 2^31 = 2147483648 bytes rather than read from the device.
  limits.max_buffer_size = 1ull << 31;  // bounded by maxStorageBufferRange for bindings only
  limits.max_bind_groups = l.maxBoundDescriptorSets;
  // A fixed figure, not taken from the device's limits.
  limits.max_bindings_per_bind_group = 1000;
  limits.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
  limits.max_storage_buffer_binding_size = l.maxStorageBufferRange;
  // minUniformBufferOffsetAlignment is a VkDeviceSize; it is narrowed to the layer's 32-bit field.
  limits.min_uniform_buffer_offset_alignment =
      static_cast<std::uint32_t>(l.minUniformBufferOffsetAlignment);
  limits.min_storage_buffer_offset_alignment =
      static_cast<std::uint32_t>(l.minStorageBufferOffsetAlignment);
  limits.max_vertex_buffers = l.maxVertexInputBindings;
  limits.max_vertex_attributes = l.maxVertexInputAttributes;
  limits.max_vertex_buffer_array_stride = l.maxVertexInputBindingStride;
  limits.max_color_attachments = l.maxColorAttachments;
  return limits;
}

// A device qualifies with Vulkan 1.3, dynamic rendering, synchronization2 and
// a graphics queue.
std::optional<std::uint32_t> usable_queue_family(VkPhysicalDevice physical) {
  VkPhysicalDeviceProperties properties;
  vkGetPhysicalDeviceProperties(physical, &properties);
  // Packed Vulkan version numbers compare as integers in major, minor, patch order, so any 1.3.x
  // or later passes.
  if (properties.apiVersion < VK_API_VERSION_1_3) return std::nullopt;
  // Chained through pNext so one vkGetPhysicalDeviceFeatures2 call also fills the 1.3 feature
  // flags.
  VkPhysicalDeviceVulkan13Features v13{.sType =
                                           VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceFeatures2 features{.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2,
                                     .pNext = &v13};
  vkGetPhysicalDeviceFeatures2(physical, &features);
  if (!v13.dynamicRendering || !v13.synchronization2) return std::nullopt;
  std::uint32_t count = 0;
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, nullptr);
  std::vector<VkQueueFamilyProperties> families(count);
  vkGetPhysicalDeviceQueueFamilyProperties(physical, &count, families.data());
  for (std::uint32_t i = 0; i < count; ++i) {
    // The first match wins. For example, with families [transfer-only, graphics|compute,
    // graphics], the result is 1.
    if (families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) return i;
  }
  return std::nullopt;
}

// Lower is better. With HighPerformance, discrete is 0 and integrated is 1; with any other
// preference the two swap. Virtual, CPU and other devices rank 2, 3 and 4 either way.
int rank(DeviceType type, PowerPreference preference) {
  // The two preferences differ only in which kind of GPU comes first.
  const bool discrete_first = preference == PowerPreference::HighPerformance;
  switch (type) {
    case DeviceType::DiscreteGpu:
      return discrete_first ? 0 : 1;
    case DeviceType::IntegratedGpu:
      return discrete_first ? 1 : 0;
    case DeviceType::VirtualGpu:
      return 2;
    case DeviceType::Cpu:
      return 3;
    default:
      return 4;
  }
}

// Every field of `wanted` that is 0 takes the default; a field beyond what the
// adapter offers is refused.
Expected<Limits> resolve_limits(const Limits& wanted, const Limits& offered) {
  Limits defaults;
  Limits out = defaults;
  bool ok = true;
  std::string which;
  // Generic lambda taking a pointer to member, so the same code serves the 32-bit and 64-bit
  // fields. Used for maxima: asking for more than offered fails, e.g. wanted max_bind_groups 8
  // against offered 4.
  auto take_max = [&](auto Limits::*field, const char* name) {
    if (wanted.*field != 0) out.*field = wanted.*field;
    if (out.*field > offered.*field) {
      ok = false;
      if (which.empty()) which = name;
    }
  };
  // Used for alignments, where a smaller value is the stricter demand. Wanted 64 against an
  // offered 256 is refused; 512 is accepted.
  auto take_min = [&](auto Limits::*field, const char* name) {
    if (wanted.*field != 0) out.*field = wanted.*field;
    if (out.*field < offered.*field) {
      ok = false;
      if (which.empty()) which = name;
    }
  };
  take_max(&Limits::max_texture_dimension_2d, "max_texture_dimension_2d");
  take_max(&Limits::max_buffer_size, "max_buffer_size");
  take_max(&Limits::max_bind_groups, "max_bind_groups");
  take_max(&Limits::max_bindings_per_bind_group, "max_bindings_per_bind_group");
  take_max(&Limits::max_uniform_buffer_binding_size, "max_uniform_buffer_binding_size");
  take_max(&Limits::max_storage_buffer_binding_size, "max_storage_buffer_binding_size");
  take_min(&Limits::min_uniform_buffer_offset_alignment, "min_uniform_buffer_offset_alignment");
  take_min(&Limits::min_storage_buffer_offset_alignment, "min_storage_buffer_offset_alignment");
  take_max(&Limits::max_vertex_buffers, "max_vertex_buffers");
  take_max(&Limits::max_vertex_attributes, "max_vertex_attributes");
  take_max(&Limits::max_vertex_buffer_array_stride, "max_vertex_buffer_array_stride");
  take_max(&Limits::max_color_attachments, "max_color_attachments");
  if (!ok) {
    return core::fail(make_error(ErrorKind::DeviceUnsupported,
                                 "the adapter does not support the limit " + which));
  }
  return out;
}

}  // namespace

// The messenger is destroyed before the instance it belongs to. Its destroy function is an
// extension entry point, so it has to be looked up through the instance.
InstanceImpl::~InstanceImpl() {
  if (messenger != VK_NULL_HANDLE) {
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance, messenger, allocator());
  }
  if (instance != VK_NULL_HANDLE) vkDestroyInstance(instance, allocator());
}

Instance Instance::create(const InstanceDescriptor& descriptor) {
  auto impl = std::make_shared<InstanceImpl>();
  // A zero backends mask means every backend in the mask except Null.
  impl->backends = descriptor.backends != 0 ? descriptor.backends : (0x7Fu & ~backend_bit::Null);
  impl->on_validation_message = descriptor.on_validation_message;
  impl->faults = descriptor.faults;
  // The counting callbacks are set before any Vulkan call, so allocator() already returns them for
  // vkCreateInstance and everything created afterwards.
  if (descriptor.host_allocations) {
    impl->host_allocations = descriptor.host_allocations;
    impl->callbacks = counting_callbacks(*impl->host_allocations);
  }
  // Without the Vulkan bit, the Instance has no VkInstance. enumerate_adapters then offers at most
  // the Null adapter.
  if (!(impl->backends & backend_bit::Vulkan)) return Instance(std::move(impl));

  std::uint32_t version = 0;
  // A loader older than 1.3, or a failed version query, is not an error: the instance is returned
  // with no VkInstance, just as when Vulkan is not requested.
  if (vkEnumerateInstanceVersion(&version) != VK_SUCCESS || version < VK_API_VERSION_1_3) {
    return Instance(std::move(impl));
  }
  std::vector<const char*> layers;
  std::vector<const char*> extensions;
  impl->debug_utils = has_instance_extension(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  if (impl->debug_utils) extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
  impl->validation = descriptor.validation && impl->debug_utils && has_layer(kValidationLayer);
  if (impl->validation) layers.push_back(kValidationLayer);

  VkApplicationInfo app{.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO,
                        .pApplicationName = "plotforge",
                        .apiVersion = VK_API_VERSION_1_3};
  // pUserData is the InstanceImpl itself, so on_debug_message can reach on_validation_message. The
  // impl outlives the messenger because its destructor destroys the messenger first.
  VkDebugUtilsMessengerCreateInfoEXT messenger_info{
      .sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT,
      .messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                         VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT,
      .messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT,
      .pfnUserCallback = on_debug_message,
      .pUserData = impl.get()};
  VkInstanceCreateInfo info{.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO,
                            // Also reports what instance creation itself gets wrong.
                            .pNext = impl->validation ? &messenger_info : nullptr,
                            .pApplicationInfo = &app,
                            .enabledLayerCount = static_cast<std::uint32_t>(layers.size()),
                            .ppEnabledLayerNames = layers.data(),
                            .enabledExtensionCount = static_cast<std::uint32_t>(extensions.size()),
                            .ppEnabledExtensionNames = extensions.data()};
  // On failure, the handle is reset and validation is reported off. The caller still gets an
  // Instance, which simply has no Vulkan adapters.
  if (vkCreateInstance(&info, impl->allocator(), &impl->instance) != VK_SUCCESS) {
    impl->instance = VK_NULL_HANDLE;
    impl->validation = false;
    return Instance(std::move(impl));
  }
  if (impl->validation) {
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(impl->instance, "vkCreateDebugUtilsMessengerEXT"));
    // Failure to create the standing messenger is not fatal. The handle stays null, and the
    // destructor skips destroying it.
    if (!create || create(impl->instance, &messenger_info, impl->allocator(), &impl->messenger) !=
                       VK_SUCCESS) {
      impl->messenger = VK_NULL_HANDLE;
    }
  }
  return Instance(std::move(impl));
}

bool Instance::validation_enabled() const { return impl_->validation; }

// Vulkan devices that fail usable_queue_family are left out. The Null adapter, when its backend
// bit is set, always comes last.
std::vector<Adapter> Instance::enumerate_adapters() const {
  std::vector<Adapter> adapters;
  if (impl_->instance != VK_NULL_HANDLE) {
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(impl_->instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    // Only a negative VkResult is treated as failure. VK_INCOMPLETE keeps the count actually
    // written, and the resize below trims the vector to it.
    if (count > 0 && vkEnumeratePhysicalDevices(impl_->instance, &count, devices.data()) < 0) {
      count = 0;
    }
    devices.resize(count);
    for (VkPhysicalDevice physical : devices) {
      auto family = usable_queue_family(physical);
      if (!family) continue;
      VkPhysicalDeviceProperties properties;
      vkGetPhysicalDeviceProperties(physical, &properties);
      auto adapter = std::make_shared<AdapterImpl>();
      adapter->instance = impl_;
      adapter->physical = physical;
      adapter->queue_family = *family;
      adapter->info = {properties.deviceName, device_type(properties.deviceType),
                       properties.vendorID, properties.deviceID, backend_bit::Vulkan};
      adapter->limits = adapter_limits(properties.limits);
      adapters.emplace_back(std::move(adapter));
    }
  }
  // The Null adapter keeps a null physical handle, which is what request_device uses to tell it
  // apart. Limits it does not set keep their defaults.
  if (impl_->backends & backend_bit::Null) {
    auto adapter = std::make_shared<AdapterImpl>();
    adapter->instance = impl_;
    adapter->info = {"Null", DeviceType::Other, 0, 0, backend_bit::Null};
    Limits generous;
    generous.max_texture_dimension_2d = 16384;
    generous.max_buffer_size = 1ull << 31;
    adapter->limits = generous;
    adapters.emplace_back(std::move(adapter));
  }
  return adapters;
}

// Picks the adapter with the lowest rank. With the strict comparison, ties go to the one
// enumerated first. With force_fallback_adapter, only CPU devices qualify, so the Null adapter
// (type Other) is excluded. The result is nullopt when nothing qualifies.
std::optional<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  std::optional<Adapter> best;
  // The starting value is never compared, because the first candidate is taken through the !best
  // test.
  int best_rank = 0;
  for (Adapter& adapter : enumerate_adapters()) {
    DeviceType type = adapter.info().device_type;
    if (options.force_fallback_adapter && type != DeviceType::Cpu) continue;
    int r = rank(type, options.power_preference);
    if (!best || r < best_rank) {
      best = adapter;
      best_rank = r;
    }
  }
  return best;
}

const AdapterInfo& Adapter::info() const { return impl_->info; }
const Limits& Adapter::limits() const { return impl_->limits; }

Expected<DeviceAndQueue> Adapter::request_device(const DeviceDescriptor& descriptor) const {
  // Limits are resolved before anything is created, so a refused limit costs no device.
  auto limits = resolve_limits(descriptor.required_limits, impl_->limits);
  if (!limits) return core::fail(limits.error());

  auto core = std::make_shared<DeviceCore>();
  core->instance = impl_->instance;
  core->physical = impl_->physical;
  core->queue_family = impl_->queue_family;
  core->limits = *limits;
  core->info = impl_->info;
  // Only the Null adapter has no physical device. That device gets a DeviceCore with no VkDevice,
  // and all Vulkan setup below is skipped.
  core->null = impl_->physical == VK_NULL_HANDLE;
  core->allocator = impl_->instance->allocator();
  core->faults = impl_->instance->faults;

  if (!core->null) {
    // One queue from the family chosen in usable_queue_family, at full priority.
    float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO,
                                       .queueFamilyIndex = impl_->queue_family,
                                       .queueCount = 1,
                                       .pQueuePriorities = &priority};
    // Enables exactly the two 1.3 features usable_queue_family required the device to support.
    VkPhysicalDeviceVulkan13Features v13{
        .sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES,
        .synchronization2 = VK_TRUE,
        .dynamicRendering = VK_TRUE};
    VkDeviceCreateInfo info{.sType = VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO,
                            .pNext = &v13,
                            .queueCreateInfoCount = 1,
                            .pQueueCreateInfos = &queue_info};
    VkResult result = vkCreateDevice(impl_->physical, &info, core->allocator, &core->device);
    if (result != VK_SUCCESS) {
      // Kept null so the DeviceCore destructor, run as `core` goes out of scope, does not wait on
      // or destroy a device that was never made.
      core->device = VK_NULL_HANDLE;
      return core::fail(vk_error("vkCreateDevice", result));
    }
    vkGetDeviceQueue(core->device, impl_->queue_family, 0, &core->queue);
    vkGetPhysicalDeviceMemoryProperties(impl_->physical, &core->memory);
    if (impl_->instance->debug_utils) {
      core->set_object_name = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
          vkGetDeviceProcAddr(core->device, "vkSetDebugUtilsObjectNameEXT"));
      core->begin_label = reinterpret_cast<PFN_vkCmdBeginDebugUtilsLabelEXT>(
          vkGetDeviceProcAddr(core->device, "vkCmdBeginDebugUtilsLabelEXT"));
      core->end_label = reinterpret_cast<PFN_vkCmdEndDebugUtilsLabelEXT>(
          vkGetDeviceProcAddr(core->device, "vkCmdEndDebugUtilsLabelEXT"));
      // Labels need both entry points, so begin_label is left set only when end_label was also
      // found.
      if (!core->begin_label || !core->end_label) core->begin_label = nullptr;
    }
    // Does nothing without the debug-utils function or a label.
    core->name(VK_OBJECT_TYPE_DEVICE, reinterpret_cast<std::uint64_t>(core->device),
               descriptor.label);
  }

  // The Device and its Queue share one DeviceCore. The DeviceImpl holds the queue, while the queue
  // holds only the core.
  auto device = std::make_shared<DeviceImpl>();
  device->core = core;
  device->queue = std::make_shared<QueueImpl>();
  device->queue->core = core;
  return DeviceAndQueue{Device(device), Queue(device->queue)};
}

void DeviceCore::name(VkObjectType type, std::uint64_t handle, const std::string& label) const {
  // Skipped when debug utils are unavailable, the label is empty or the handle is null, so callers
  // may name every object unconditionally.
  if (!set_object_name || label.empty() || handle == 0) return;
  VkDebugUtilsObjectNameInfoEXT info{.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT,
                                     .objectType = type,
                                     .objectHandle = handle,
                                     .pObjectName = label.c_str()};
  set_object_name(device, &info);
}

DeviceCore::~DeviceCore() {
  if (device != VK_NULL_HANDLE) {
    // Waits for all submitted work to finish before destroying the device, using the same
    // allocator it was created with.
    vkDeviceWaitIdle(device);
    vkDestroyDevice(device, allocator);
  }
}

}  // namespace plotforge::graphics::gpu

namespace plotforge::graphics::gpu {
const Limits& Device::limits() const { return impl_->core->limits; }
const AdapterInfo& Device::adapter_info() const { return impl_->core->info; }
// Reads the lost flag that mark_lost sets after a driver loss or a fence timeout.
bool Device::is_lost() const { return impl_->core->is_lost(); }
}  // namespace plotforge::graphics::gpu
