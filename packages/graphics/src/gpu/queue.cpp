// The queue: staged writes, submission and retirement of finished work.
#include <algorithm>
#include <cstring>

#include "gpu/internal.hpp"

namespace plotforge::graphics::gpu {
namespace {

// Size of a newly created staging chunk (4 MiB). A single write larger than this gets a chunk of
// its own, rounded up to 16 bytes.
constexpr std::uint64_t kStagingChunk = 4ull << 20;
// Upper bound on staging_free. recycle keeps returned chunks only while fewer than this many are
// free, and destroys the rest.
constexpr std::size_t kKeptStagingChunks = 4;

}  // namespace

// Records a barrier that makes all earlier writes by any stage visible to all later reads and
// writes. pending_commands puts one at the start of the write buffer, and write_buffer puts one
// after each copy, so staged copies are ordered against the rest of the work on the queue.
void full_barrier(VkCommandBuffer commands) {
  VkMemoryBarrier2 barrier{
      .sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
      .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
      .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
      .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
      .dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT};
  VkDependencyInfo info{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                        .memoryBarrierCount = 1,
                        .pMemoryBarriers = &barrier};
  vkCmdPipelineBarrier2(commands, &info);
}

// Gives the same all-commands dependency as full_barrier, but for one colour image, and moves that
// image between layouts. It covers only mip level 0 and array layer 0, which is all that the
// textures made by create_texture have.
void image_barrier(VkCommandBuffer commands, VkImage image, VkImageLayout from, VkImageLayout to) {
  VkImageMemoryBarrier2 barrier{
      .sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER_2,
      .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
      .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
      .dstStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
      .dstAccessMask = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT,
      .oldLayout = from,
      .newLayout = to,
      .srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
      .dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED,
      .image = image,
      .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
  VkDependencyInfo info{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                        .imageMemoryBarrierCount = 1,
                        .pImageMemoryBarriers = &barrier};
  vkCmdPipelineBarrier2(commands, &info);
}

// Makes device writes available to host reads. submit records this at the end of the queue's own
// write buffer before ending it, so host reads made after that submission's fence signals see the
// results.
void host_barrier(VkCommandBuffer commands) {
  VkMemoryBarrier2 barrier{.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER_2,
                           .srcStageMask = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT,
                           .srcAccessMask = VK_ACCESS_2_MEMORY_WRITE_BIT,
                           .dstStageMask = VK_PIPELINE_STAGE_2_HOST_BIT,
                           .dstAccessMask = VK_ACCESS_2_HOST_READ_BIT};
  VkDependencyInfo info{.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO,
                        .memoryBarrierCount = 1,
                        .pMemoryBarriers = &barrier};
  vkCmdPipelineBarrier2(commands, &info);
}

// Hands out a transient command pool that holds one primary buffer, preferring a pooled one.
// pending_commands, its caller here, runs under the queue mutex, which also guards free_slots in
// recycle and release_slot.
Expected<CommandSlot> QueueImpl::take_slot() {
  // Slots reach free_slots only after their pool was reset, or never began, so they can be used
  // again as they are.
  if (!free_slots.empty()) {
    CommandSlot slot = free_slots.back();
    free_slots.pop_back();
    return slot;
  }
  // Each slot owns its own pool, so resetting that pool resets exactly this one buffer and no
  // other.
  CommandSlot slot;
  VkCommandPoolCreateInfo pool_info{.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO,
                                    .flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT,
                                    .queueFamilyIndex = core->queue_family};
  VkResult result = vkCreateCommandPool(core->device, &pool_info, core->allocator, &slot.pool);
  if (result != VK_SUCCESS) return core::fail(vk_error("vkCreateCommandPool", result));
  VkCommandBufferAllocateInfo info{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO,
                                   .commandPool = slot.pool,
                                   .level = VK_COMMAND_BUFFER_LEVEL_PRIMARY,
                                   .commandBufferCount = 1};
  result = vkAllocateCommandBuffers(core->device, &info, &slot.buffer);
  // The pool is destroyed before failing, so no half-built slot is ever returned.
  if (result != VK_SUCCESS) {
    vkDestroyCommandPool(core->device, slot.pool, core->allocator);
    return core::fail(vk_error("vkAllocateCommandBuffers", result));
  }
  return slot;
}

// Takes back the slot of a command buffer. While the queue is alive, the pool is reset and pooled
// under the queue's mutex. Once the weak pointer no longer locks, nothing can reuse the slot, so
// its pool is destroyed, and its buffer with it. The core is passed separately so it is still
// usable after the queue is gone.
void release_slot(const std::weak_ptr<QueueImpl>& queue, const DeviceCore& core,
                  const CommandSlot& slot) {
  if (auto q = queue.lock()) {
    std::lock_guard lock(q->mutex);
    vkResetCommandPool(core.device, slot.pool, 0);
    q->free_slots.push_back(slot);
  } else {
    vkDestroyCommandPool(core.device, slot.pool, core.allocator);
  }
}

// Returns the open command buffer that collects the queue's own work: buffer uploads, texture
// uploads and texture clears. It begins one lazily. The buffer keeps recording until submit ends
// it and runs it ahead of the caller's command buffers.
Expected<VkCommandBuffer> QueueImpl::pending_commands() {
  // A buffer is already recording, so later writes append to it.
  if (pending) return pending->buffer;
  auto slot = take_slot();
  if (!slot) return core::fail(slot.error());
  VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                 .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
  VkResult result = vkBeginCommandBuffer(slot->buffer, &begin);
  if (result != VK_SUCCESS) {
    // The slot just taken goes back to the pool before the error is returned.
    free_slots.push_back(*slot);
    return core::fail(vk_error("vkBeginCommandBuffer", result));
  }
  core->name(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<std::uint64_t>(slot->buffer),
             "Queue Writes");
  // The leading barrier orders these writes after everything submitted earlier on the queue.
  full_barrier(slot->buffer);
  pending = *slot;
  return slot->buffer;
}

// Reserves size bytes of mapped staging memory at a 16-byte-aligned offset and returns the chunk
// and the offset. Chunks stay in staging_in_use until submit moves them into that submission, so
// the bytes stay untouched until the work retires. The returned pointer points into
// staging_in_use, so it is only good until the next stage call pushes to it.
Expected<std::pair<StagingChunk*, std::uint64_t>> QueueImpl::stage(std::uint64_t size) {
  // Copies out of staging have no alignment needs beyond the texel size;
  // 16 keeps every format's copies aligned.
  auto fits = [&](StagingChunk& chunk) {
    // Rounds used up to a multiple of 16. For example, used 100 gives offset 112, and a 40-byte
    // request then needs 152 bytes of the chunk.
    std::uint64_t offset = (chunk.used + 15) & ~std::uint64_t{15};
    return offset + size <= chunk.size;
  };
  // A new chunk is opened when there is none yet or the current one has no room. The earlier chunk
  // stays in staging_in_use because it still holds data for copies not yet submitted.
  if (staging_in_use.empty() || !fits(staging_in_use.back())) {
    // The first free chunk that is big enough is taken, even if it is much larger. Its used count
    // restarts at 0 because the work that filled it has retired.
    auto reuse = std::find_if(staging_free.begin(), staging_free.end(),
                              [&](const StagingChunk& c) { return c.size >= size; });
    if (reuse != staging_free.end()) {
      StagingChunk chunk = *reuse;
      staging_free.erase(reuse);
      chunk.used = 0;
      staging_in_use.push_back(chunk);
    } else {
      StagingChunk chunk;
      // The size is at least kStagingChunk. A 100-byte write gets a 4 MiB chunk, and a 10 MiB
      // write gets a chunk of exactly 10 MiB.
      chunk.size = std::max(kStagingChunk, (size + 15) & ~std::uint64_t{15});
      VkBufferCreateInfo info{.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO,
                              .size = chunk.size,
                              .usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                              .sharingMode = VK_SHARING_MODE_EXCLUSIVE};
      VkResult result = vkCreateBuffer(core->device, &info, core->allocator, &chunk.buffer);
      if (result != VK_SUCCESS) return core::fail(vk_error("vkCreateBuffer", result));
      VkMemoryRequirements requirements;
      vkGetBufferMemoryRequirements(core->device, chunk.buffer, &requirements);
      // The memory must come back mapped, since write_buffer and write_texture memcpy through
      // memory.mapped.
      auto memory = allocate(*core, requirements, true, false);
      if (!memory) {
        vkDestroyBuffer(core->device, chunk.buffer, core->allocator);
        return core::fail(memory.error());
      }
      chunk.memory = *memory;
      vkBindBufferMemory(core->device, chunk.buffer, chunk.memory.memory, 0);
      core->name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<std::uint64_t>(chunk.buffer),
                 "Staging Buffer");
      staging_in_use.push_back(chunk);
    }
  }
  // back() is now either the chunk that fit or a chunk just pushed, which fits from offset 0.
  StagingChunk& chunk = staging_in_use.back();
  std::uint64_t offset = (chunk.used + 15) & ~std::uint64_t{15};
  chunk.used = offset + size;
  return std::pair{&chunk, offset};
}

// Returns what a finished or failed submission held to the queue's pools. Command pools are reset
// and reused. Staging chunks are kept up to kKeptStagingChunks and destroyed beyond that. The
// fence is reset for its next submission.
void QueueImpl::recycle(Submission& submission) {
  for (CommandSlot& slot : submission.slots) {
    vkResetCommandPool(core->device, slot.pool, 0);
    free_slots.push_back(slot);
  }
  for (StagingChunk& chunk : submission.staging) {
    // A few chunks are kept for the next writes; one-off large ones go back.
    if (staging_free.size() < kKeptStagingChunks) {
      staging_free.push_back(chunk);
    } else {
      vkDestroyBuffer(core->device, chunk.buffer, core->allocator);
      release(*core, chunk.memory);
    }
  }
  // The fence is null when nothing was handed to the device (a Null backend, or no handles), or
  // when a failed submit already destroyed it.
  if (submission.fence != VK_NULL_HANDLE) {
    vkResetFences(core->device, 1, &submission.fence);
    free_fences.push_back(submission.fence);
  }
  submission.slots.clear();
  submission.staging.clear();
  // Clearing keep drops the references that held buffers and textures alive during the work. If
  // one was the last reference, that resource is destroyed here.
  submission.keep.clear();
}

// Retires submissions oldest first and stops at the first one not yet finished, so last_completed
// only moves forward in serial order. With wait set, it blocks on each fence in turn. A submission
// without a fence counts as finished at once.
void QueueImpl::retire(bool wait) {
  while (!in_flight.empty()) {
    Submission& oldest = in_flight.front();
    if (oldest.fence != VK_NULL_HANDLE) {
      VkResult status =
          wait ? wait_for_fence(*core, oldest.fence) : fence_status(*core, oldest.fence);
      if (status != VK_SUCCESS && status != VK_ERROR_DEVICE_LOST) {
        // Not done, hung, or the check itself failed: what the work uses
        // stays alive until a later check sees it finished.
        break;
      }
      // A lost device runs nothing more; its submissions are let go.
    }
    // in_flight is in serial order, so this value never goes down.
    last_completed = oldest.serial;
    // The submission is moved out before pop_front, so the reference to the front element is never
    // used after the deque removes it.
    Submission done = std::move(oldest);
    in_flight.pop_front();
    recycle(done);
  }
}

// The Null backend created no Vulkan objects, so there is nothing to wait on or destroy.
QueueImpl::~QueueImpl() {
  if (core->null) return;
  // On a lost or hung device this only looks at the fences (no second wait).
  retire(true);
  if (!in_flight.empty()) {
    // The device hung with work in flight. Destroying what that work may
    // still touch is not safe, so it is let go of undestroyed, together with
    // the device: a leak, not a crash. It happens on every hang (each one
    // keeps a device and the buffers and textures of the work it hung on,
    // up to a canvas and its read-back of one render, for the rest of the
    // process); the render that met the hang logs the loss.
    struct Abandoned {
      std::shared_ptr<DeviceCore> core;
      std::deque<Submission> work;
    };
    // Nothing holds this pointer, so neither the core nor the moved submissions are ever
    // destroyed.
    new Abandoned{core, std::move(in_flight)};
  }
  // An unsubmitted write buffer is ended and pooled, so the loop below destroys its pool along
  // with the others.
  if (pending) {
    vkEndCommandBuffer(pending->buffer);
    free_slots.push_back(*pending);
  }
  // Destroying a pool also frees the command buffer allocated from it.
  for (CommandSlot& slot : free_slots)
    vkDestroyCommandPool(core->device, slot.pool, core->allocator);
  for (VkFence fence : free_fences) vkDestroyFence(core->device, fence, core->allocator);
  auto drop = [&](std::vector<StagingChunk>& chunks) {
    for (StagingChunk& chunk : chunks) {
      vkDestroyBuffer(core->device, chunk.buffer, core->allocator);
      release(*core, chunk.memory);
    }
  };
  // staging_in_use holds only chunks of writes that were never submitted, since submit moves every
  // earlier one into its submission.
  drop(staging_in_use);
  drop(staging_free);
}

// Uploads bytes into a buffer through staging memory and the pending write buffer. The copy runs
// at the next submit, ahead of the command buffers given to it. Every check runs before the lock,
// so a rejected call records nothing.
Expected<void> Queue::write_buffer(const Buffer& buffer, std::uint64_t offset,
                                   std::span<const std::uint8_t> data) {
  BufferImpl& target = *buffer.impl();
  if (!(target.usage & buffer_usage::CopyDst)) {
    return core::fail(make_error(ErrorKind::MissingUsage,
                                 "write_buffer to \"" + target.label + "\" without CopyDst"));
  }
  if (offset % kCopyBufferAlignment != 0 || data.size() % kCopyBufferAlignment != 0) {
    return core::fail(
        make_error(ErrorKind::Unaligned, "write_buffer offset and size must be multiples of 4"));
  }
  // Written as a subtraction so that offset plus size cannot overflow. For example, 12 bytes at
  // offset 8 into a 16-byte buffer fail, because 12 > 16 - 8.
  if (offset > target.size || data.size() > target.size - offset) {
    return core::fail(make_error(ErrorKind::OutOfBounds,
                                 "write_buffer of " + std::to_string(data.size()) + " bytes at " +
                                     std::to_string(offset) + " into \"" + target.label + "\" of " +
                                     std::to_string(target.size) + " bytes"));
  }
  if (target.state != MapState::Unmapped) {
    return core::fail(make_error(ErrorKind::BufferMapped,
                                 "write_buffer to the mapped buffer \"" + target.label + "\""));
  }
  // Empty data passes the checks but records nothing.
  if (data.empty()) return {};
  std::lock_guard lock(impl_->mutex);
  if (impl_->core->null) {
    // The Null backend keeps buffer contents in host memory, so the bytes are copied there
    // directly.
    std::memcpy(target.host.data() + offset, data.data(), data.size());
    return {};
  }
  auto commands = impl_->pending_commands();
  if (!commands) return core::fail(commands.error());
  auto staged = impl_->stage(data.size());
  if (!staged) return core::fail(staged.error());
  auto [chunk, at] = *staged;
  // The bytes are copied now, so the caller's span may go away as soon as this returns.
  std::memcpy(chunk->memory.mapped + at, data.data(), data.size());
  VkBufferCopy region{.srcOffset = at, .dstOffset = offset, .size = data.size()};
  vkCmdCopyBuffer(*commands, chunk->buffer, target.buffer, 1, &region);
  full_barrier(*commands);
  // pending_keep holds the buffer alive until the submission retires. pending_buffers has its
  // last_use set to that submission's serial at submit.
  impl_->pending_keep.push_back(buffer.impl());
  impl_->pending_buffers.push_back(buffer.impl());
  return {};
}

// Uploads a 2D region into one texture. The rows are repacked tightly into staging memory and
// copied into the image with a layout change around the copy. For example, an Rgba8 region 3
// texels wide and 2 rows high, with bytes_per_row 256, has row 12 and needs 256 + 12 = 268 bytes
// after layout.offset.
Expected<void> Queue::write_texture(const ImageCopyTexture& destination,
                                    std::span<const std::uint8_t> data,
                                    const TextureDataLayout& layout, Extent3d size) {
  if (!destination.texture) {
    return core::fail(make_error(ErrorKind::BindingMismatch, "write_texture without a texture"));
  }
  TextureImpl& target = *destination.texture->impl();
  std::uint32_t texel = bytes_per_texel(target.format);
  if (!(target.usage & texture_usage::CopyDst)) {
    return core::fail(make_error(ErrorKind::MissingUsage,
                                 "write_texture to \"" + target.label + "\" without CopyDst"));
  }
  // A depth of 0 counts as 1, as it does in create_texture.
  std::uint32_t depth = size.depth_or_array_layers == 0 ? 1 : size.depth_or_array_layers;
  // The bounds use subtractions so that origin plus size cannot overflow.
  if (depth != 1 || destination.origin.z != 0 || destination.origin.x > target.width ||
      size.width > target.width - destination.origin.x || destination.origin.y > target.height ||
      size.height > target.height - destination.origin.y) {
    return core::fail(make_error(ErrorKind::OutOfBounds,
                                 "write_texture region outside \"" + target.label + "\""));
  }
  std::uint64_t row = std::uint64_t{size.width} * texel;
  std::uint64_t pitch = layout.bytes_per_row == 0 ? row : layout.bytes_per_row;
  // Only a single row may leave bytes_per_row at 0, and then the pitch is the row size.
  if (layout.bytes_per_row == 0 && size.height > 1) {
    return core::fail(
        make_error(ErrorKind::Unaligned, "write_texture of several rows needs bytes_per_row"));
  }
  // The pitch must be a whole number of texels and at least one row long.
  if (pitch % texel != 0 || pitch < row) {
    return core::fail(make_error(ErrorKind::Unaligned, "write_texture bytes_per_row " +
                                                           std::to_string(pitch) + " for rows of " +
                                                           std::to_string(row) + " bytes"));
  }
  if (layout.rows_per_image != 0 && layout.rows_per_image < size.height) {
    return core::fail(make_error(ErrorKind::OutOfBounds, "write_texture rows_per_image too small"));
  }
  // A region of zero width or height passes the checks but records nothing.
  if (size.width == 0 || size.height == 0) return {};
  // The last row needs only its own bytes and not a full pitch.
  std::uint64_t needed = pitch * (size.height - 1) + row;
  if (layout.offset > data.size() || needed > data.size() - layout.offset) {
    return core::fail(
        make_error(ErrorKind::OutOfBounds, "write_texture data of " + std::to_string(data.size()) +
                                               " bytes, the layout needs " +
                                               std::to_string(layout.offset + needed)));
  }
  std::lock_guard lock(impl_->mutex);
  // The Null backend keeps no texture contents, so only the checks run.
  if (impl_->core->null) return {};
  auto commands = impl_->pending_commands();
  if (!commands) return core::fail(commands.error());
  // Staged tightly packed: the staging copy costs one pass either way.
  auto staged = impl_->stage(row * size.height);
  if (!staged) return core::fail(staged.error());
  auto [chunk, at] = *staged;
  const std::uint8_t* source = data.data() + layout.offset;
  for (std::uint32_t y = 0; y < size.height; ++y) {
    // Staging rows are row bytes apart, and source rows are pitch bytes apart.
    std::memcpy(chunk->memory.mapped + at + y * row, source + y * pitch, row);
  }
  // A bufferRowLength and bufferImageHeight of 0 tell Vulkan the staged rows are tightly packed.
  VkBufferImageCopy region{.bufferOffset = at,
                           .bufferRowLength = 0,
                           .bufferImageHeight = 0,
                           .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
                           .imageOffset = {static_cast<std::int32_t>(destination.origin.x),
                                           static_cast<std::int32_t>(destination.origin.y), 0},
                           .imageExtent = {size.width, size.height, 1}};
  // Textures sit in GENERAL between uses, since create_texture leaves them there, so the copy
  // switches to TRANSFER_DST and back again.
  image_barrier(*commands, target.image, VK_IMAGE_LAYOUT_GENERAL,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  vkCmdCopyBufferToImage(*commands, chunk->buffer, target.image,
                         VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
  image_barrier(*commands, target.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_GENERAL);
  // Only pending_keep is needed here, because textures carry no last_use.
  impl_->pending_keep.push_back(destination.texture->impl());
  return {};
}

// Wraps the single buffer in a list so that one path does all the work.
Expected<void> Queue::submit(CommandBuffer command_buffer) {
  std::vector<CommandBuffer> buffers;
  buffers.push_back(std::move(command_buffer));
  return submit(std::move(buffers));
}

// All buffers are checked first, so any rejection leaves the whole list untouched. Under the lock,
// the batch gets the next serial, and the queue's write buffer runs first, then the given buffers
// in order, all under one fence.
Expected<void> Queue::submit(std::vector<CommandBuffer> command_buffers) {
  for (const CommandBuffer& buffer : command_buffers) {
    const CommandBufferImpl& impl = *buffer.impl();
    // A recorded buffer owns its slot until it is submitted, so a buffer without a slot was
    // already submitted. The Null backend never gives buffers a slot, so it skips this check.
    if (!impl.slot && !impl.core->null) {
      return core::fail(make_error(ErrorKind::EncoderFinished,
                                   "command buffer \"" + impl.label + "\" submitted twice"));
    }
    for (const auto& used : impl.buffers) {
      if (used->state != MapState::Unmapped) {
        return core::fail(make_error(ErrorKind::BufferMapped,
                                     "submit uses the mapped buffer \"" + used->label + "\""));
      }
    }
  }
  std::lock_guard lock(impl_->mutex);
  QueueImpl& q = *impl_;
  // A lost device would drop the work and report nothing: refuse it here.
  if (q.core->is_lost()) return core::fail(q.core->lost_error());
  // The batch, and every buffer it touches, is tagged with this serial.
  std::uint64_t serial = q.last_submitted + 1;
  Submission submission;
  submission.serial = serial;
  std::vector<VkCommandBuffer> handles;
  if (q.pending) {
    // The host barrier goes last, so host reads after the fence see the queue's writes.
    host_barrier(q.pending->buffer);
    VkResult result = vkEndCommandBuffer(q.pending->buffer);
    if (result != VK_SUCCESS) return core::fail(vk_error("vkEndCommandBuffer", result));
    handles.push_back(q.pending->buffer);
    submission.slots.push_back(*q.pending);
    q.pending.reset();
  }
  for (auto& keep : q.pending_keep) submission.keep.push_back(std::move(keep));
  q.pending_keep.clear();
  for (auto& buffer : q.pending_buffers) buffer->last_use = serial;
  q.pending_buffers.clear();
  // The staging chunks of the queue's writes travel with this submission, and the next stage call
  // opens fresh ones.
  submission.staging = std::move(q.staging_in_use);
  // A moved-from vector is valid but unspecified, so it is cleared to make sure it is empty.
  q.staging_in_use.clear();
  for (CommandBuffer& buffer : command_buffers) {
    CommandBufferImpl& impl = *buffer.impl();
    if (impl.slot) {
      handles.push_back(impl.slot->buffer);
      submission.slots.push_back(*impl.slot);
      impl.slot.reset();
    }
    for (auto& used : impl.buffers) used->last_use = serial;
    for (auto& keep : impl.keep) submission.keep.push_back(std::move(keep));
    impl.keep.clear();
    impl.buffers.clear();
  }

  // When there is nothing to run, the batch still gets queued, and the retire below lets it go at
  // once.
  if (!q.core->null && !handles.empty()) {
    if (!q.free_fences.empty()) {
      submission.fence = q.free_fences.back();
      q.free_fences.pop_back();
    } else {
      VkFenceCreateInfo fence_info{.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
      VkResult result =
          vkCreateFence(q.core->device, &fence_info, q.core->allocator, &submission.fence);
      if (result != VK_SUCCESS) {
        // The slots, staging chunks and kept resources go back, and the batch is not queued.
        q.recycle(submission);
        return core::fail(vk_error("vkCreateFence", result));
      }
    }
    VkSubmitInfo info{.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO,
                      .commandBufferCount = static_cast<std::uint32_t>(handles.size()),
                      .pCommandBuffers = handles.data()};
    VkResult result = submit_commands(*q.core, info, submission.fence);
    if (result != VK_SUCCESS) {
      // Not run: the fence will not signal, so keep nothing waiting on it.
      vkDestroyFence(q.core->device, submission.fence, q.core->allocator);
      submission.fence = VK_NULL_HANDLE;
      q.last_submitted = serial;
      q.last_completed = serial;
      q.recycle(submission);
      return core::fail(result == VK_ERROR_DEVICE_LOST ? q.core->lost_error()
                                                       : vk_error("vkQueueSubmit", result));
    }
  }
  q.last_submitted = serial;
  q.in_flight.push_back(std::move(submission));
  // Finished work is let go here too, so a caller that never polls does not
  // pile up submissions.
  if (!q.core->null) q.retire(false);
  return {};
}

}  // namespace plotforge::graphics::gpu
