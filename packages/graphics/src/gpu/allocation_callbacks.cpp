// Host allocation callbacks that count what the driver holds for our objects,
// so a test can see a Vulkan object that is created and never destroyed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "gpu/internal.hpp"

namespace plotforge::graphics::gpu {
namespace {

// Sits just before each block handed out: what free needs to find the
// malloc'd start and to uncount the size.
struct BlockHeader {
  void* base;
  std::size_t size;
};

void* VKAPI_CALL allocate_block(void* user, std::size_t size, std::size_t alignment,
                                VkSystemAllocationScope) {
  if (size == 0) return nullptr;
  alignment = std::max(alignment, alignof(BlockHeader));
  void* base = std::malloc(size + alignment + sizeof(BlockHeader));
  if (!base) return nullptr;
  std::uintptr_t start = reinterpret_cast<std::uintptr_t>(base) + sizeof(BlockHeader);
  std::uintptr_t aligned = (start + alignment - 1) & ~(std::uintptr_t{alignment} - 1);
  auto* header = reinterpret_cast<BlockHeader*>(aligned) - 1;
  *header = {base, size};
  static_cast<HostAllocationCount*>(user)->allocated(size);
  return reinterpret_cast<void*>(aligned);
}

void VKAPI_CALL free_block(void* user, void* memory) {
  if (!memory) return;
  BlockHeader header = *(static_cast<BlockHeader*>(memory) - 1);
  static_cast<HostAllocationCount*>(user)->freed(header.size);
  std::free(header.base);
}

void* VKAPI_CALL reallocate_block(void* user, void* original, std::size_t size,
                                  std::size_t alignment, VkSystemAllocationScope scope) {
  if (!original) return allocate_block(user, size, alignment, scope);
  if (size == 0) {
    free_block(user, original);
    return nullptr;
  }
  void* moved = allocate_block(user, size, alignment, scope);
  if (!moved) return nullptr;  // the original stays valid, as Vulkan asks
  std::size_t old_size = (static_cast<BlockHeader*>(original) - 1)->size;
  std::memcpy(moved, original, std::min(old_size, size));
  free_block(user, original);
  return moved;
}

}  // namespace

VkAllocationCallbacks counting_callbacks(HostAllocationCount& count) {
  return {.pUserData = &count,
          .pfnAllocation = allocate_block,
          .pfnReallocation = reallocate_block,
          .pfnFree = free_block,
          .pfnInternalAllocation = nullptr,
          .pfnInternalFree = nullptr};
}

}  // namespace plotforge::graphics::gpu
