// The objects behind the GPU layer's handles. Vulkan names stay in here and in
// the gpu/*.cpp files.
//
// Ownership: every object holds the DeviceCore (and so the VkDevice and the
// VkInstance) alive; the queue's in-flight list holds every object a submitted
// command buffer uses until its fence signals. Nothing holds the queue, so
// there is no cycle.
//
// Synchronisation model: images live in VK_IMAGE_LAYOUT_GENERAL from creation
// on, and every command (pass, copy, queue write) is fenced off from the ones
// before it by a full memory barrier. That is far more than a renderer of a
// few passes per image needs to be fast, and it leaves no hazard to track.
#pragma once

#include <vulkan/vulkan.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "graphics/gpu/gpu.hpp"
#include "graphics/gpu/instrumentation.hpp"

namespace plotforge::graphics::gpu {

[[nodiscard]] Error make_error(ErrorKind kind, std::string message);
// OutOfMemory, DeviceLost or Internal for a failed Vulkan call.
[[nodiscard]] Error vk_error(const char* call, VkResult result);

// Allocation callbacks that count into `count` (which must outlive them).
[[nodiscard]] VkAllocationCallbacks counting_callbacks(HostAllocationCount& count);

struct InstanceImpl {
  VkInstance instance = VK_NULL_HANDLE;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  bool debug_utils = false;
  bool validation = false;
  std::uint32_t backends = 0;
  std::function<void(std::string_view)> on_validation_message;
  std::shared_ptr<HostAllocationCount> host_allocations;
  VkAllocationCallbacks callbacks{};  // counting into host_allocations, when set
  std::shared_ptr<FaultInjection> faults;
  // What every create and destroy call passes: the counting callbacks, or none.
  [[nodiscard]] const VkAllocationCallbacks* allocator() const {
    return host_allocations ? &callbacks : nullptr;
  }
  ~InstanceImpl();
};

struct AdapterImpl {
  std::shared_ptr<InstanceImpl> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;  // null for the Null backend
  std::uint32_t queue_family = 0;
  AdapterInfo info;
  Limits limits;  // what the adapter can give
};

struct DeviceCore {
  std::shared_ptr<InstanceImpl> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  std::uint32_t queue_family = 0;
  VkPhysicalDeviceMemoryProperties memory{};
  Limits limits;
  AdapterInfo info;
  bool null = false;
  PFN_vkSetDebugUtilsObjectNameEXT set_object_name = nullptr;
  PFN_vkCmdBeginDebugUtilsLabelEXT begin_label = nullptr;
  PFN_vkCmdEndDebugUtilsLabelEXT end_label = nullptr;
  const VkAllocationCallbacks* allocator = nullptr;  // the instance's
  std::shared_ptr<FaultInjection> faults;            // the instance's; may be null

  void name(VkObjectType type, std::uint64_t handle, const std::string& label) const;

  // Set when the driver reports the device lost or a fence wait outlasts
  // kFenceTimeout: nothing is submitted to it any more and pending mappings
  // fail, so no read-back of work that never ran passes for a result.
  [[nodiscard]] bool is_lost() const { return lost_.load(); }
  void mark_lost(std::string reason);
  [[nodiscard]] Error lost_error() const;
  // Whether `fault` is armed for this device (and disarms it).
  [[nodiscard]] bool inject(DeviceFault fault) const { return faults && faults->fire(fault); }
  [[nodiscard]] bool fault_armed(DeviceFault fault) const { return faults && faults->armed(fault); }
  // Set by an injected WaitTimeout: the device's fences never read as signalled again.
  std::atomic<bool> injected_hang{false};
  ~DeviceCore();

 private:
  std::atomic<bool> lost_{false};
  mutable std::mutex lost_mutex_;
  std::string lost_reason_;
};

// The longest a fence wait may take before the device counts as hung.
inline constexpr std::chrono::seconds kFenceTimeout{30};

// vkQueueSubmit, or a lost device when the fault is injected (nothing runs then).
[[nodiscard]] VkResult submit_commands(DeviceCore& core, const VkSubmitInfo& info, VkFence fence);
// Waits for the fence at most kFenceTimeout: VK_SUCCESS, VK_TIMEOUT or an
// error, the injected faults included. Marks the device lost on a loss or a
// timeout. On a device already lost it does not wait: it reports the fence's
// state (VK_TIMEOUT when not signalled).
[[nodiscard]] VkResult wait_for_fence(DeviceCore& core, VkFence fence);
// vkGetFenceStatus (VK_NOT_READY while a fault for the wait is armed); marks
// the device lost on a loss.
[[nodiscard]] VkResult fence_status(DeviceCore& core, VkFence fence);

struct Allocation {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  std::uint8_t* mapped = nullptr;  // host-visible memory stays mapped for its whole life
};

// Memory for a buffer or image; host_visible asks for host-visible, coherent
// memory (cached when read_back), otherwise device-local is preferred.
[[nodiscard]] Expected<Allocation> allocate(const DeviceCore& core,
                                            const VkMemoryRequirements& requirements,
                                            bool host_visible, bool read_back);
void release(const DeviceCore& core, Allocation& allocation);

struct PendingMap {
  MapMode mode = MapMode::Read;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
  std::uint64_t serial = 0;  // ready once this submission has completed
  std::function<void(Expected<void>)> callback;
};

struct QueueImpl;

struct BufferImpl {
  std::shared_ptr<DeviceCore> core;
  std::weak_ptr<QueueImpl> queue;
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation memory;
  std::vector<std::uint8_t> host;  // the Null backend's contents
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;
  MapState state = MapState::Unmapped;
  std::uint64_t mapped_offset = 0;
  std::uint64_t mapped_size = 0;
  bool writable = false;
  std::uint64_t last_use = 0;  // serial of the last submission that used it
  std::optional<PendingMap> pending;

  std::uint8_t* bytes() { return core->null ? host.data() : memory.mapped; }
  ~BufferImpl();
};

struct TextureImpl {
  std::shared_ptr<DeviceCore> core;
  VkImage image = VK_NULL_HANDLE;
  Allocation memory;
  std::string label;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  TextureFormat format = TextureFormat::Undefined;
  std::uint32_t usage = 0;
  ~TextureImpl();
};

struct TextureViewImpl {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<TextureImpl> texture_impl;
  Texture texture;  // a handle on texture_impl, for TextureView::texture()
  VkImageView view = VK_NULL_HANDLE;
  std::string label;
  ~TextureViewImpl();
};

struct SamplerImpl {
  std::shared_ptr<DeviceCore> core;
  VkSampler sampler = VK_NULL_HANDLE;
  std::string label;
  bool filtering = false;  // any linear filter
  ~SamplerImpl();
};

struct ShaderModuleImpl {
  std::shared_ptr<DeviceCore> core;
  VkShaderModule module = VK_NULL_HANDLE;
  std::string label;
  ~ShaderModuleImpl();
};

struct BindGroupLayoutImpl {
  std::shared_ptr<DeviceCore> core;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;  // sorted by binding
  ~BindGroupLayoutImpl();
};

// Layouts made from equal entries are interchangeable, as in WebGPU.
[[nodiscard]] bool compatible(const BindGroupLayoutImpl& a, const BindGroupLayoutImpl& b);

struct BindGroupImpl {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<BindGroupLayoutImpl> layout;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::string label;
  std::vector<std::shared_ptr<void>> resources;
  std::vector<std::shared_ptr<BufferImpl>> buffers;
  ~BindGroupImpl();
};

struct PipelineLayoutImpl {
  std::shared_ptr<DeviceCore> core;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  std::string label;
  std::vector<std::shared_ptr<BindGroupLayoutImpl>> groups;
  ~PipelineLayoutImpl();
};

struct RenderPipelineImpl {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<PipelineLayoutImpl> layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  std::string label;
  std::vector<VertexBufferLayout> buffers;
  std::vector<TextureFormat> targets;
  ~RenderPipelineImpl();
};

// A command pool with its one command buffer, recycled through the queue.
struct CommandSlot {
  VkCommandPool pool = VK_NULL_HANDLE;
  VkCommandBuffer buffer = VK_NULL_HANDLE;
};

// Host-visible memory that queue writes stage their bytes in.
struct StagingChunk {
  VkBuffer buffer = VK_NULL_HANDLE;
  Allocation memory;
  std::uint64_t size = 0;
  std::uint64_t used = 0;
};

struct Submission {
  std::uint64_t serial = 0;
  VkFence fence = VK_NULL_HANDLE;
  std::vector<CommandSlot> slots;
  std::vector<StagingChunk> staging;
  std::vector<std::shared_ptr<void>> keep;
};

struct QueueImpl {
  std::shared_ptr<DeviceCore> core;
  std::mutex mutex;
  // Queue writes and zero fills waiting for the next submit.
  std::optional<CommandSlot> pending;
  std::vector<std::shared_ptr<void>> pending_keep;
  std::vector<std::shared_ptr<BufferImpl>> pending_buffers;
  std::vector<StagingChunk> staging_in_use;
  std::vector<StagingChunk> staging_free;
  std::vector<CommandSlot> free_slots;
  std::vector<VkFence> free_fences;
  std::deque<Submission> in_flight;
  std::uint64_t last_submitted = 0;
  std::uint64_t last_completed = 0;
  std::vector<std::weak_ptr<BufferImpl>> mapping;  // buffers with a pending map
  std::vector<std::function<void()>> deferred;     // refused maps, reported at the next poll

  // Under mutex: the pending command buffer, begun on first use.
  [[nodiscard]] Expected<VkCommandBuffer> pending_commands();
  // Under mutex: room for size bytes of staging; returns the chunk and offset.
  [[nodiscard]] Expected<std::pair<StagingChunk*, std::uint64_t>> stage(std::uint64_t size);
  [[nodiscard]] Expected<CommandSlot> take_slot();
  void recycle(Submission& submission);
  // Under mutex: retires the submissions whose fences have signalled
  // (all of them, waiting, when wait is set).
  void retire(bool wait);
  ~QueueImpl();
};

// Records a full memory barrier: everything before is visible to everything after.
void full_barrier(VkCommandBuffer commands);
// A full barrier that also moves the image between layouts. Images rest in
// GENERAL; copies and clears move them to the transfer layouts and back.
void image_barrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to);
// Makes the GPU's writes visible to host reads once the fence has signalled.
void host_barrier(VkCommandBuffer commands);

// Hands the slot of a command buffer that was never submitted back to its
// queue for reuse, or destroys its pool when the queue is gone.
void release_slot(const std::weak_ptr<QueueImpl>& queue, const DeviceCore& core,
                  const CommandSlot& slot);

struct DeviceImpl {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<QueueImpl> queue;
};

struct CommandBufferImpl {
  std::shared_ptr<DeviceCore> core;
  std::weak_ptr<QueueImpl> queue;
  std::optional<CommandSlot> slot;  // emptied by submit
  std::string label;
  std::vector<std::shared_ptr<void>> keep;
  std::vector<std::shared_ptr<BufferImpl>> buffers;
  ~CommandBufferImpl();
};

struct PassState {
  std::vector<TextureFormat> attachments;
  std::shared_ptr<RenderPipelineImpl> pipeline;
  std::vector<std::shared_ptr<BindGroupImpl>> groups;
  std::vector<bool> groups_dirty;
  struct VertexBinding {
    std::shared_ptr<BufferImpl> buffer;
    std::uint64_t size = 0;  // bytes from the offset
  };
  std::vector<VertexBinding> vertex;
  std::shared_ptr<BufferImpl> index;
  std::uint64_t index_size = 0;
  IndexFormat index_format = IndexFormat::Uint32;
  bool labelled = false;
};

struct CommandEncoderImpl {
  std::shared_ptr<DeviceCore> core;
  std::weak_ptr<QueueImpl> queue;
  std::optional<CommandSlot> slot;
  std::string label;
  std::optional<Error> error;
  bool finished = false;
  std::optional<PassState> pass;
  std::vector<std::shared_ptr<void>> keep;
  std::vector<std::shared_ptr<BufferImpl>> buffers;

  // True when recording may go on; else keeps the first error.
  bool usable();
  void fail(Error error);
  VkCommandBuffer commands() const { return slot ? slot->buffer : VK_NULL_HANDLE; }
  ~CommandEncoderImpl();
};

[[nodiscard]] VkFormat vk_format(TextureFormat format);

}  // namespace plotforge::graphics::gpu
