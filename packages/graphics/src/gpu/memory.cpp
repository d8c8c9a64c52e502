// Device memory for buffers and images: the memory type choice, allocation
// and mapping.
#include "gpu/internal.hpp"

namespace plotforge::graphics::gpu {
namespace {

// Scans memory types in index order. A type qualifies when its bit is set in allowed and its flags
// hold every bit of need. The first qualifying type that also holds every bit of prefer returns at
// once. Otherwise the first qualifying type is kept as the fallback, and nullopt means none
// qualified. With prefer 0 the test (flags & 0) == 0 always holds, so the first qualifying type
// wins.
std::optional<std::uint32_t> find_memory_type(const VkPhysicalDeviceMemoryProperties& memory,
                                              std::uint32_t allowed, VkMemoryPropertyFlags need,
                                              VkMemoryPropertyFlags prefer) {
  std::optional<std::uint32_t> fallback;
  for (std::uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if (!(allowed & (1u << i))) continue;
    VkMemoryPropertyFlags flags = memory.memoryTypes[i].propertyFlags;
    if ((flags & need) != need) continue;
    if ((flags & prefer) == prefer) return i;
    if (!fallback) fallback = i;
  }
  return fallback;
}

}  // namespace

Expected<Allocation> allocate(const DeviceCore& core, const VkMemoryRequirements& requirements,
                              bool host_visible, bool read_back) {
  VkMemoryPropertyFlags need = 0;
  // Device-only allocations require no flags and merely prefer device-local memory, so any allowed
  // type is accepted if no device-local one exists.
  VkMemoryPropertyFlags prefer = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  if (host_visible) {
    // Coherent memory needs no flush or invalidate around host access.
    need = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    // Read-back allocations prefer host-cached types. Other host-visible allocations take the
    // first coherent type that fits.
    prefer = read_back ? VK_MEMORY_PROPERTY_HOST_CACHED_BIT : 0;
  }
  auto type = find_memory_type(core.memory, requirements.memoryTypeBits, need, prefer);
  if (!type) return core::fail(make_error(ErrorKind::OutOfMemory, "no suitable memory type"));
  VkMemoryAllocateInfo info{.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO,
                            .allocationSize = requirements.size,
                            .memoryTypeIndex = *type};
  Allocation allocation;
  VkResult result = vkAllocateMemory(core.device, &info, core.allocator, &allocation.memory);
  if (result != VK_SUCCESS) return core::fail(vk_error("vkAllocateMemory", result));
  if (host_visible) {
    void* mapped = nullptr;
    // Host-visible memory is mapped whole for its lifetime, and mapped points at offset 0. If
    // mapping fails, the fresh memory is freed so no handle is left behind.
    result = vkMapMemory(core.device, allocation.memory, 0, VK_WHOLE_SIZE, 0, &mapped);
    if (result != VK_SUCCESS) {
      vkFreeMemory(core.device, allocation.memory, core.allocator);
      return core::fail(vk_error("vkMapMemory", result));
    }
    allocation.mapped = static_cast<std::uint8_t*>(mapped);
  }
  return allocation;
}

void release(const DeviceCore& core, Allocation& allocation) {
  // An empty or already released allocation is skipped. Resetting to {} makes a second release a
  // no-op.
  if (allocation.memory == VK_NULL_HANDLE) return;
  vkFreeMemory(core.device, allocation.memory, core.allocator);  // unmaps too
  allocation = {};
}

}  // namespace plotforge::graphics::gpu
