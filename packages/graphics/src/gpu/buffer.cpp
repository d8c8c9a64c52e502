// Buffers: creation with zeroed contents, mapping, and the device poll that
// completes mappings.
#include <algorithm>
#include <cstring>

#include "gpu/internal.hpp"

namespace plotforge::graphics::gpu {
namespace {

// Map, Copy and other API bits beyond those listed add nothing here; they are covered by the
// transfer bits that are always set.
VkBufferUsageFlags vk_buffer_usage(std::uint32_t usage) {
  // Every buffer can take copies, which the zero fill and queue writes need.
  VkBufferUsageFlags flags = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (usage & buffer_usage::Index) flags |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (usage & buffer_usage::Vertex) flags |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (usage & buffer_usage::Uniform) flags |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (usage & buffer_usage::Storage) flags |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  return flags;
}

// Formats a byte count for limit messages, e.g. 4096 becomes "4096 bytes".
std::string bytes_text(std::uint64_t n) { return std::to_string(n) + " bytes"; }

}  // namespace

// A map still pending when the buffer dies has its callback fired with MapAborted. The callback is
// moved out and pending is cleared first, so the callback runs with no pending map left on the
// buffer. The null backend owns no Vulkan objects, so it returns before destroying any.
BufferImpl::~BufferImpl() {
  if (pending && pending->callback) {
    auto callback = std::move(pending->callback);
    pending.reset();
    callback(core::fail(make_error(ErrorKind::MapAborted, "buffer \"" + label + "\" dropped")));
  }
  if (core->null) return;
  if (buffer != VK_NULL_HANDLE) vkDestroyBuffer(core->device, buffer, core->allocator);
  release(*core, memory);
}

Expected<Buffer> Device::create_buffer(const BufferDescriptor& descriptor) {
  // Known usage bits are the low eight. Zero usage, or any bit above them, is rejected.
  const std::uint32_t known = 0xFF;
  std::uint32_t usage = descriptor.usage;
  if (usage == 0 || (usage & ~known) != 0) {
    return core::fail(make_error(ErrorKind::InvalidUsage,
                                 "buffer \"" + descriptor.label + "\" has no valid usage"));
  }
  if ((usage & buffer_usage::MapRead) &&
      (usage & ~(buffer_usage::MapRead | buffer_usage::CopyDst))) {
    return core::fail(make_error(ErrorKind::InvalidUsage,
                                 "MapRead goes only with CopyDst (\"" + descriptor.label + "\")"));
  }
  if ((usage & buffer_usage::MapWrite) &&
      (usage & ~(buffer_usage::MapWrite | buffer_usage::CopySrc))) {
    return core::fail(make_error(ErrorKind::InvalidUsage,
                                 "MapWrite goes only with CopySrc (\"" + descriptor.label + "\")"));
  }
  const Limits& limits = impl_->core->limits;
  // Checked against the device's max_buffer_size before anything is allocated.
  if (descriptor.size > limits.max_buffer_size) {
    return core::fail(make_error(ErrorKind::LimitExceeded,
                                 "buffer \"" + descriptor.label + "\" of " +
                                     bytes_text(descriptor.size) + " exceeds max_buffer_size " +
                                     std::to_string(limits.max_buffer_size)));
  }
  // With mapped_at_creation the size must be a multiple of 4, e.g. 6 fails and 8 passes.
  if (descriptor.mapped_at_creation && descriptor.size % 4 != 0) {
    return core::fail(make_error(ErrorKind::Unaligned,
                                 "mapped_at_creation needs a size that is a multiple of 4"));
  }

  auto impl = std::make_shared<BufferImpl>();
  impl->core = impl_->core;
  impl->queue = impl_->queue;
  impl->label = descriptor.label;
  impl->size = descriptor.size;
  impl->usage = usage;
  const DeviceCore& core = *impl_->core;
  // Vulkan has no empty buffers; a size-0 buffer gets 4 bytes nobody sees.
  std::uint64_t allocated = std::max<std::uint64_t>(4, (descriptor.size + 3) & ~std::uint64_t{3});
  // Memory must be host-visible if the buffer can be mapped, or if it starts out mapped.
  bool host_visible =
      (usage & (buffer_usage::MapRead | buffer_usage::MapWrite)) || descriptor.mapped_at_creation;
  if (core.null) {
    // The null backend keeps the contents in a zeroed host vector of the rounded size.
    impl->host.assign(allocated, 0);
  } else {
    VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                            .size = allocated,
                            .usage = vk_buffer_usage(usage),
                            .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
    VkResult result = vkCreateBuffer(core.device, &info, core.allocator, &impl->buffer);
    if (result != VK_SUCCESS) {
      // The handle is cleared so the destructor does not pass a handle that was never created to
      // vkDestroyBuffer.
      impl->buffer = VK_NULL_HANDLE;
      return core::fail(vk_error("vkCreateBuffer", result));
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(core.device, impl->buffer, &requirements);
    auto memory = allocate(core, requirements, host_visible, usage & buffer_usage::MapRead);
    if (!memory) return core::fail(memory.error());
    impl->memory = *memory;
    vkBindBufferMemory(core.device, impl->buffer, impl->memory.memory, 0);
    core.name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(impl->buffer),
              descriptor.label);
    if (host_visible) {
      // Host-visible memory is zeroed at once through its mapped pointer, over the whole rounded
      // size.
      std::memset(impl->memory.mapped, 0, allocated);
    } else {
      // Device-local memory is zeroed by a fill recorded into the queue's pending commands, under
      // the queue mutex. The barrier orders the fill before later work. pending_keep holds the
      // buffer alive until that work runs.
      std::lock_guard lock(impl_->queue->mutex);
      auto commands = impl_->queue->pending_commands();
      if (!commands) return core::fail(commands.error());
      vkCmdFillBuffer(*commands, impl->buffer, 0, VK_WHOLE_SIZE, 0);
      full_barrier(*commands);
      impl_->queue->pending_keep.push_back(impl);
      impl_->queue->pending_buffers.push_back(impl);
    }
  }
  // A buffer mapped at creation starts Mapped and writable over its requested size, not the
  // rounded one, with no map_async needed.
  if (descriptor.mapped_at_creation) {
    impl->state = MapState::Mapped;
    impl->mapped_offset = 0;
    impl->mapped_size = descriptor.size;
    impl->writable = true;
  }
  return Buffer(std::move(impl));
}

// Rounds the size up to 4 and maps the buffer at creation, e.g. 5 bytes give an 8-byte buffer. It
// then copies the data and unmaps. The padding bytes stay zero because create_buffer zero-fills.
// Empty data gives a size-0 buffer.
Expected<Buffer> Device::create_buffer_init(const BufferDescriptor& descriptor,
                                            std::span<const std::uint8_t> data) {
  BufferDescriptor sized = descriptor;
  sized.size = (data.size() + 3) & ~std::size_t{3};
  sized.mapped_at_creation = true;
  auto buffer = create_buffer(sized);
  if (!buffer) return buffer;
  if (!data.empty()) std::memcpy(buffer->get_mapped_range_mut().data(), data.data(), data.size());
  buffer->unmap();
  return buffer;
}

std::uint64_t Buffer::size() const { return impl_->size; }
std::uint32_t Buffer::usage() const { return impl_->usage; }
const std::string& Buffer::label() const { return impl_->label; }
MapState Buffer::map_state() const { return impl_->state; }

// Checks the request, then marks the buffer Pending and registers it with the queue; the mapping
// completes in a later poll. A refused request is reported through the callback rather than
// returned.
void Buffer::map_async(MapMode mode, std::function<void(Expected<void>)> callback,
                       std::uint64_t offset, std::uint64_t size) {
  BufferImpl& b = *impl_;
  auto refuse = [&](ErrorKind kind, std::string message) {
    // Reported through the callback at the next poll, as a completed mapping would be.
    auto queue = b.queue.lock();
    if (!queue) {
      callback(core::fail(make_error(kind, std::move(message))));
      return;
    }
    std::lock_guard lock(queue->mutex);
    queue->deferred.push_back(
        [callback = std::move(callback), error = make_error(kind, std::move(message))]() mutable {
          callback(core::fail(std::move(error)));
        });
  };
  std::uint32_t needed = mode == MapMode::Read ? buffer_usage::MapRead : buffer_usage::MapWrite;
  if (!(b.usage & needed)) {
    refuse(ErrorKind::MissingUsage, "map_async of \"" + b.label + "\" without " +
                                        (mode == MapMode::Read ? "MapRead" : "MapWrite"));
    return;
  }
  if (b.state != MapState::Unmapped) {
    refuse(ErrorKind::BufferMapped, "buffer \"" + b.label + "\" is already mapped or pending");
    return;
  }
  // Size 0 means the rest of the buffer from offset, e.g. 64 bytes at offset 16 give 48. An offset
  // past the end gives 0, and the bounds check below then refuses it.
  std::uint64_t length = size == 0 ? (offset <= b.size ? b.size - offset : 0) : size;
  if (offset % 8 != 0 || length % 4 != 0) {
    refuse(ErrorKind::Unaligned, "map_async offset must be a multiple of 8 and size of 4");
    return;
  }
  // Compares the length with the bytes left after offset, so offset + length cannot overflow.
  if (offset > b.size || length > b.size - offset) {
    refuse(ErrorKind::OutOfBounds, "map_async range outside \"" + b.label + "\"");
    return;
  }
  auto queue = b.queue.lock();
  b.state = MapState::Pending;
  // The map records last_use as its serial. Poll completes the map only once last_completed
  // reaches that serial.
  b.pending = PendingMap{mode, offset, length, b.last_use, std::move(callback)};
  if (queue) {
    std::lock_guard lock(queue->mutex);
    queue->mapping.push_back(impl_);
  }
}

std::span<const std::uint8_t> Buffer::get_mapped_range() const {
  BufferImpl& b = *impl_;
  // Returns an empty span unless the buffer is Mapped.
  if (b.state != MapState::Mapped) return {};
  return {b.bytes() + b.mapped_offset, b.mapped_size};
}

std::span<std::uint8_t> Buffer::get_mapped_range_mut() {
  BufferImpl& b = *impl_;
  // The mutable view also requires a write mapping, so a read mapping yields an empty span here.
  if (b.state != MapState::Mapped || !b.writable) return {};
  return {b.bytes() + b.mapped_offset, b.mapped_size};
}

void Buffer::unmap() {
  BufferImpl& b = *impl_;
  // Unmapping a pending map cancels it: the callback receives MapAborted and the state returns to
  // Unmapped. The entry left in the queue's mapping list is skipped by poll because pending is now
  // empty.
  if (b.state == MapState::Pending && b.pending) {
    auto callback = std::move(b.pending->callback);
    b.pending.reset();
    b.state = MapState::Unmapped;
    if (callback) {
      callback(
          core::fail(make_error(ErrorKind::MapAborted, "buffer \"" + b.label + "\" unmapped")));
    }
    return;
  }
  // Host-visible memory is coherent and stays mapped; only the state changes.
  b.state = MapState::Unmapped;
  b.writable = false;
  b.mapped_offset = 0;
  b.mapped_size = 0;
}

// Under the queue mutex, poll takes the deferred refusals, retires finished submissions and sorts
// pending maps into ready, lost and still pending. All callbacks run only after the lock is
// released, so a callback can call map_async, which locks the same mutex.
bool Device::poll(Maintain maintain) {
  QueueImpl& q = *impl_->queue;
  std::vector<std::pair<std::shared_ptr<BufferImpl>, PendingMap>> ready;
  std::vector<std::pair<std::shared_ptr<BufferImpl>, PendingMap>> lost;
  std::vector<std::function<void()>> refused;
  bool idle;
  {
    std::lock_guard lock(q.mutex);
    refused.swap(q.deferred);
    if (q.core->null) {
      // The null backend has no GPU, so every submission counts as completed and goes back for
      // reuse.
      q.last_completed = q.last_submitted;
      for (Submission& s : q.in_flight) q.recycle(s);
      q.in_flight.clear();
    } else {
      // Maintain::Wait asks retire to wait for the GPU rather than only collect what has already
      // finished.
      q.retire(maintain == Maintain::Wait);
    }
    std::vector<std::weak_ptr<BufferImpl>> still;
    for (auto& weak : q.mapping) {
      auto buffer = weak.lock();
      if (!buffer || !buffer->pending) continue;  // dropped or unmapped: already reported
      // Once the device is lost, every pending map fails with the device's lost error instead of
      // completing.
      if (q.core->is_lost()) {
        // Whatever the GPU left in the buffer was never drawn: no mapping.
        lost.emplace_back(buffer, std::move(*buffer->pending));
        buffer->pending.reset();
      } else if (buffer->pending->serial <= q.last_completed) {
        ready.emplace_back(buffer, std::move(*buffer->pending));
        buffer->pending.reset();
      } else {
        still.push_back(weak);
      }
    }
    q.mapping = std::move(still);
    // Poll reports idle when no submissions remain in flight after retiring.
    idle = q.in_flight.empty();
  }
  for (auto& [buffer, map] : ready) {
    buffer->state = MapState::Mapped;
    buffer->mapped_offset = map.offset;
    buffer->mapped_size = map.size;
    // Only a Write-mode map makes get_mapped_range_mut return bytes.
    buffer->writable = map.mode == MapMode::Write;
    if (map.callback) map.callback({});
  }
  for (auto& [buffer, map] : lost) {
    buffer->state = MapState::Unmapped;
    if (map.callback) map.callback(core::fail(q.core->lost_error()));
  }
  // Deferred refusals run after completions and losses, each with its own error.
  for (auto& report : refused) report();
  return idle;
}

}  // namespace plotforge::graphics::gpu
