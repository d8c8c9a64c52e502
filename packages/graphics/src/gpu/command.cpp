// Command encoders, render passes and copies. Each recording call validates
// first; a misuse becomes the encoder's error and nothing more is recorded.
#include <algorithm>

#include "gpu/internal.hpp"

namespace plotforge::graphics::gpu {
namespace {

// Builds the Error for an encoder failure from a kind and a message.
Error error_of(ErrorKind kind, std::string message) { return make_error(kind, std::move(message)); }

// Keeps a used object alive with the command buffer.
template <class T>
void keep(CommandEncoderImpl& encoder, const std::shared_ptr<T>& object) {
  // Objects kept here move to the CommandBuffer at finish and stay alive with it.
  encoder.keep.push_back(object);
}

}  // namespace

// Returns false once the encoder has an error. Using the encoder after finish records
// EncoderFinished.
bool CommandEncoderImpl::usable() {
  if (error) return false;
  if (finished) {
    fail(error_of(ErrorKind::EncoderFinished, "encoder \"" + label + "\" used after finish"));
    return false;
  }
  return true;
}

void CommandEncoderImpl::fail(Error e) {
  // Only the first error is kept, so the error reported at finish is the earliest misuse.
  if (!error) error = std::move(e);
}

// Never submitted: the pools go back for reuse.
CommandEncoderImpl::~CommandEncoderImpl() {
  // An encoder dropped while it still holds a slot gives the slot back. That covers never being
  // finished, or finish failing before the slot moves to the command buffer.
  if (slot) release_slot(queue, *core, *slot);
}

CommandBufferImpl::~CommandBufferImpl() {
  // A command buffer dropped while it still holds its slot gives it back to the queue.
  if (slot) release_slot(queue, *core, *slot);
}

// Failures here do not escape: the encoder comes back in a failed state and its error appears at
// finish. The null backend gets an encoder with no command slot at all.
CommandEncoder Device::create_command_encoder(const CommandEncoderDescriptor& descriptor) {
  auto impl = std::make_shared<CommandEncoderImpl>();
  impl->core = impl_->core;
  impl->queue = impl_->queue;
  impl->label = descriptor.label;
  if (impl->core->null) return CommandEncoder(std::move(impl));
  Expected<CommandSlot> slot = [&]() -> Expected<CommandSlot> {
    std::lock_guard lock(impl_->queue->mutex);
    // The slot is taken under the queue mutex, since the queue's pool of slots is shared state.
    return impl_->queue->take_slot();
  }();
  if (!slot) {
    impl->fail(slot.error());
    return CommandEncoder(std::move(impl));
  }
  VkCommandBufferBeginInfo begin{.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO,
                                 .flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT};
  VkResult result = vkBeginCommandBuffer(slot->buffer, &begin);
  // The slot is stored before the result is checked, so the destructor returns it even if begin
  // failed.
  impl->slot = *slot;
  if (result != VK_SUCCESS) {
    impl->fail(vk_error("vkBeginCommandBuffer", result));
    return CommandEncoder(std::move(impl));
  }
  impl->core->name(VK_OBJECT_TYPE_COMMAND_BUFFER, reinterpret_cast<std::uint64_t>(slot->buffer),
                   descriptor.label);
  // Orders this buffer after everything submitted before it.
  full_barrier(slot->buffer);
  return CommandEncoder(std::move(impl));
}

const std::string& CommandEncoder::label() const { return impl_->label; }
const std::string& CommandBuffer::label() const { return impl_->label; }

// Checks the descriptor, then opens rendering on the command buffer. The RenderPass is bound to
// the encoder even on failure, but then e.pass stays empty and every pass method returns early.
RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& descriptor) {
  CommandEncoderImpl& e = *impl_;
  RenderPass pass(impl_);
  if (!e.usable()) return pass;
  if (e.pass) {
    e.fail(error_of(ErrorKind::PassOpen, "begin_render_pass while a pass is open"));
    return pass;
  }
  const auto& attachments = descriptor.color_attachments;
  // The pass needs between 1 and max_color_attachments colour attachments.
  if (attachments.empty() || attachments.size() > e.core->limits.max_color_attachments) {
    e.fail(error_of(ErrorKind::AttachmentInvalid, "render pass \"" + descriptor.label + "\" has " +
                                                      std::to_string(attachments.size()) +
                                                      " colour attachments"));
    return pass;
  }
  // The first attachment sets the render size and each later one must match it, e.g. 800x600
  // followed by 640x480 fails.
  std::uint32_t width = 0, height = 0;
  for (const RenderPassColorAttachment& attachment : attachments) {
    if (!attachment.view) {
      e.fail(error_of(ErrorKind::AttachmentInvalid,
                      "render pass \"" + descriptor.label + "\" has an attachment without a view"));
      return pass;
    }
    const TextureImpl& texture = *attachment.view->impl()->texture_impl;
    if (!(texture.usage & texture_usage::RenderAttachment)) {
      e.fail(error_of(ErrorKind::MissingUsage,
                      "texture \"" + texture.label + "\" lacks RenderAttachment"));
      return pass;
    }
    if (width == 0) {
      width = texture.width;
      height = texture.height;
    } else if (width != texture.width || height != texture.height) {
      e.fail(error_of(ErrorKind::AttachmentInvalid,
                      "render pass \"" + descriptor.label + "\" attachments differ in size"));
      return pass;
    }
  }

  // The per-pass tables are sized by the device limits. The attachment formats are recorded for
  // set_pipeline's format check.
  PassState state;
  state.groups.resize(e.core->limits.max_bind_groups);
  state.groups_dirty.assign(e.core->limits.max_bind_groups, false);
  state.vertex.resize(e.core->limits.max_vertex_buffers);
  state.attachments.clear();
  for (const RenderPassColorAttachment& attachment : attachments) {
    state.attachments.push_back(attachment.view->impl()->texture_impl->format);
    keep(e, attachment.view->impl());
  }
  if (!e.core->null) {
    VkCommandBuffer commands = e.commands();
    full_barrier(commands);
    // A debug label is pushed only when the label function was loaded and the pass has a label.
    // The labelled flag lets end() pop it.
    if (e.core->begin_label && !descriptor.label.empty()) {
      VkDebugUtilsLabelEXT label{.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT,
                                 .pLabelName = descriptor.label.c_str()};
      e.core->begin_label(commands, &label);
      state.labelled = true;
    }
    std::vector<VkRenderingAttachmentInfo> infos;
    for (const RenderPassColorAttachment& attachment : attachments) {
      VkClearValue clear{};
      clear.color.float32[0] = static_cast<float>(attachment.clear_value.r);
      clear.color.float32[1] = static_cast<float>(attachment.clear_value.g);
      clear.color.float32[2] = static_cast<float>(attachment.clear_value.b);
      clear.color.float32[3] = static_cast<float>(attachment.clear_value.a);
      // Attachments are used in the GENERAL layout. Clear loads clear_value, any other load keeps
      // the contents, and only Discard drops the result.
      infos.push_back({.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO,
                       .imageView = attachment.view->impl()->view,
                       .imageLayout = VK_IMAGE_LAYOUT_GENERAL,
                       .loadOp = attachment.load_op == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR
                                                                     : VK_ATTACHMENT_LOAD_OP_LOAD,
                       .storeOp = attachment.store_op == StoreOp::Discard
                                      ? VK_ATTACHMENT_STORE_OP_DONT_CARE
                                      : VK_ATTACHMENT_STORE_OP_STORE,
                       .clearValue = clear});
    }
    VkRenderingInfo rendering{.sType = VK_STRUCTURE_TYPE_RENDERING_INFO,
                              .renderArea = {{0, 0}, {width, height}},
                              .layerCount = 1,
                              .colorAttachmentCount = static_cast<std::uint32_t>(infos.size()),
                              .pColorAttachments = infos.data()};
    vkCmdBeginRendering(commands, &rendering);
    // A negative height puts y up in clip space and the origin at the top-left,
    // as WebGPU has it.
    VkViewport viewport{0.0f,
                        static_cast<float>(height),
                        static_cast<float>(width),
                        -static_cast<float>(height),
                        0.0f,
                        1.0f};
    vkCmdSetViewport(commands, 0, 1, &viewport);
    VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetScissor(commands, 0, 1, &scissor);
  }
  // The pass state is set last, so a failed begin leaves e.pass empty.
  e.pass = std::move(state);
  return pass;
}

RenderPass::RenderPass(std::shared_ptr<CommandEncoderImpl> encoder)
    : encoder_(std::move(encoder)) {}

RenderPass::RenderPass(RenderPass&& other) noexcept : encoder_(std::move(other.encoder_)) {}

// Ending in the destructor closes the pass when it goes out of scope, even if end() was never
// called.
RenderPass::~RenderPass() { end(); }

// Moving encoder_ out makes any second call a no-op. The pass state is cleared even after an
// error. Vulkan rendering is ended only when there is no error and the backend is not null; an
// errored encoder fails at finish, so its recording is never submitted.
void RenderPass::end() {
  if (!encoder_) return;
  CommandEncoderImpl& e = *encoder_;
  auto encoder = std::move(encoder_);
  if (!e.pass) return;  // the pass never began (an error is recorded)
  bool labelled = e.pass->labelled;
  e.pass.reset();
  if (e.error || e.core->null) return;
  VkCommandBuffer commands = e.commands();
  vkCmdEndRendering(commands);
  if (labelled) e.core->end_label(commands);
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  if (!encoder_ || !encoder_->pass || !encoder_->usable()) return;
  CommandEncoderImpl& e = *encoder_;
  const auto& p = pipeline.impl();
  // Pipeline target formats must equal the pass's attachment formats in the same order, since the
  // vectors are compared element by element.
  if (p->targets != e.pass->attachments) {
    e.fail(error_of(ErrorKind::FormatMismatch,
                    "pipeline \"" + p->label + "\" targets differ from the pass's attachments"));
    return;
  }
  e.pass->pipeline = p;
  // A new pipeline marks every bind group dirty, so the next draw rebinds them all against the new
  // layout.
  std::fill(e.pass->groups_dirty.begin(), e.pass->groups_dirty.end(), true);
  keep(e, p);
  if (!e.core->null) vkCmdBindPipeline(e.commands(), VK_PIPELINE_BIND_POINT_GRAPHICS, p->pipeline);
}

void RenderPass::set_bind_group(std::uint32_t index, const BindGroup& group) {
  if (!encoder_ || !encoder_->pass || !encoder_->usable()) return;
  CommandEncoderImpl& e = *encoder_;
  // The index must be below max_bind_groups, the size of the groups table.
  if (index >= e.pass->groups.size()) {
    e.fail(error_of(ErrorKind::LimitExceeded, "set_bind_group index " + std::to_string(index) +
                                                  " is not below max_bind_groups"));
    return;
  }
  e.pass->groups[index] = group.impl();
  e.pass->groups_dirty[index] = true;
  keep(e, group.impl());
  // The group's buffers join e.buffers, which finish hands on to the command buffer.
  for (const auto& buffer : group.impl()->buffers) e.buffers.push_back(buffer);
}

void RenderPass::set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset,
                                   std::uint64_t size) {
  if (!encoder_ || !encoder_->pass || !encoder_->usable()) return;
  CommandEncoderImpl& e = *encoder_;
  const auto& b = buffer.impl();
  // The slot must be below max_vertex_buffers, the size of the vertex table.
  if (slot >= e.pass->vertex.size()) {
    e.fail(error_of(ErrorKind::LimitExceeded, "vertex buffer slot " + std::to_string(slot) +
                                                  " is not below max_vertex_buffers"));
    return;
  }
  if (!(b->usage & buffer_usage::Vertex)) {
    e.fail(error_of(ErrorKind::MissingUsage, "buffer \"" + b->label + "\" lacks Vertex"));
    return;
  }
  if (offset % 4 != 0) {
    e.fail(error_of(ErrorKind::Unaligned, "vertex buffer offset not a multiple of 4"));
    return;
  }
  // Size 0 binds the rest of the buffer from offset. The bound length is stored so prepare_draw
  // can check how far a draw reads.
  std::uint64_t length = size == 0 ? (offset <= b->size ? b->size - offset : 0) : size;
  if (offset > b->size || length > b->size - offset) {
    e.fail(error_of(ErrorKind::OutOfBounds, "vertex buffer range outside \"" + b->label + "\""));
    return;
  }
  e.pass->vertex[slot] = {b, length};
  keep(e, b);
  e.buffers.push_back(b);
  if (!e.core->null) {
    VkDeviceSize at = offset;
    vkCmdBindVertexBuffers(e.commands(), slot, 1, &b->buffer, &at);
  }
}

void RenderPass::set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset,
                                  std::uint64_t size) {
  if (!encoder_ || !encoder_->pass || !encoder_->usable()) return;
  CommandEncoderImpl& e = *encoder_;
  const auto& b = buffer.impl();
  if (!(b->usage & buffer_usage::Index)) {
    e.fail(error_of(ErrorKind::MissingUsage, "buffer \"" + b->label + "\" lacks Index"));
    return;
  }
  // The index size is 2 bytes for Uint16 and 4 for Uint32; the offset must be a multiple of it.
  std::uint64_t element = format == IndexFormat::Uint16 ? 2 : 4;
  if (offset % element != 0) {
    e.fail(error_of(ErrorKind::Unaligned, "index buffer offset not a multiple of the index size"));
    return;
  }
  std::uint64_t length = size == 0 ? (offset <= b->size ? b->size - offset : 0) : size;
  if (offset > b->size || length > b->size - offset) {
    e.fail(error_of(ErrorKind::OutOfBounds, "index buffer range outside \"" + b->label + "\""));
    return;
  }
  e.pass->index = b;
  // The bound length, not the buffer size, limits how many indices draw_indexed may read.
  e.pass->index_size = length;
  e.pass->index_format = format;
  keep(e, b);
  e.buffers.push_back(b);
  if (!e.core->null) {
    vkCmdBindIndexBuffer(
        e.commands(), b->buffer, offset,
        format == IndexFormat::Uint16 ? VK_INDEX_TYPE_UINT16 : VK_INDEX_TYPE_UINT32);
  }
}

namespace {

// Checks what a draw needs and binds the bind groups that changed.
bool prepare_draw(CommandEncoderImpl& e, std::uint64_t vertex_end, std::uint64_t instance_end) {
  PassState& pass = *e.pass;
  if (!pass.pipeline) {
    e.fail(error_of(ErrorKind::PipelineNotSet, "draw without a pipeline"));
    return false;
  }
  const PipelineLayoutImpl& layout = *pass.pipeline->layout;
  for (std::size_t i = 0; i < layout.groups.size(); ++i) {
    if (!pass.groups[i]) {
      e.fail(error_of(ErrorKind::BindGroupNotSet, "pipeline \"" + pass.pipeline->label +
                                                      "\" needs bind group " + std::to_string(i)));
      return false;
    }
    if (!compatible(*pass.groups[i]->layout, *layout.groups[i])) {
      e.fail(error_of(ErrorKind::LayoutMismatch,
                      "bind group \"" + pass.groups[i]->label + "\" at " + std::to_string(i) +
                          " does not fit pipeline \"" + pass.pipeline->label + "\""));
      return false;
    }
  }
  const auto& buffers = pass.pipeline->buffers;
  for (std::size_t slot = 0; slot < buffers.size(); ++slot) {
    const PassState::VertexBinding& bound = pass.vertex[slot];
    if (!bound.buffer) {
      e.fail(error_of(
          ErrorKind::VertexBufferNotSet,
          "pipeline \"" + pass.pipeline->label + "\" needs vertex buffer " + std::to_string(slot)));
      return false;
    }
    const VertexBufferLayout& layout_of = buffers[slot];
    // An Instance-stepped buffer is checked against the instance range, and any other buffer
    // against the vertex range.
    std::uint64_t end = layout_of.step_mode == VertexStepMode::Instance ? instance_end : vertex_end;
    std::uint64_t attributes_end = 0;
    for (const VertexAttribute& a : layout_of.attributes) {
      attributes_end = std::max(attributes_end, a.offset + vertex_format_size(a.format));
    }
    // The last element needs only its attributes, not a whole stride.
    std::uint64_t needed = end == 0 ? 0 : (end - 1) * layout_of.array_stride + attributes_end;
    if (needed > bound.size) {
      e.fail(error_of(ErrorKind::OutOfBounds,
                      "draw reads " + std::to_string(needed) + " bytes of vertex buffer " +
                          std::to_string(slot) + " holding " + std::to_string(bound.size)));
      return false;
    }
  }
  if (e.core->null) return true;
  // Only dirty groups are bound. The flag is cleared so repeated draws with the same groups do not
  // rebind.
  for (std::size_t i = 0; i < layout.groups.size(); ++i) {
    if (!pass.groups_dirty[i]) continue;
    vkCmdBindDescriptorSets(e.commands(), VK_PIPELINE_BIND_POINT_GRAPHICS, layout.layout,
                            static_cast<std::uint32_t>(i), 1, &pass.groups[i]->set, 0, nullptr);
    pass.groups_dirty[i] = false;
  }
  return true;
}

}  // namespace

void RenderPass::draw(std::uint32_t vertex_count, std::uint32_t instance_count,
                      std::uint32_t first_vertex, std::uint32_t first_instance) {
  if (!encoder_ || !encoder_->pass || !encoder_->usable()) return;
  CommandEncoderImpl& e = *encoder_;
  // The end is exclusive and computed in 64 bits, so first_vertex + vertex_count cannot overflow.
  // A count of 0 gives end 0, which needs no bytes.
  std::uint64_t vertex_end = vertex_count == 0 ? 0 : std::uint64_t{first_vertex} + vertex_count;
  std::uint64_t instance_end =
      instance_count == 0 ? 0 : std::uint64_t{first_instance} + instance_count;
  if (!prepare_draw(e, vertex_end, instance_end)) return;
  if (!e.core->null) {
    vkCmdDraw(e.commands(), vertex_count, instance_count, first_vertex, first_instance);
  }
}

void RenderPass::draw_indexed(std::uint32_t index_count, std::uint32_t instance_count,
                              std::uint32_t first_index, std::int32_t base_vertex,
                              std::uint32_t first_instance) {
  if (!encoder_ || !encoder_->pass || !encoder_->usable()) return;
  CommandEncoderImpl& e = *encoder_;
  if (!e.pass->index) {
    e.fail(error_of(ErrorKind::IndexBufferNotSet, "draw_indexed without an index buffer"));
    return;
  }
  std::uint64_t element = e.pass->index_format == IndexFormat::Uint16 ? 2 : 4;
  // For example, Uint16 indices with first_index 10 and index_count 5 need 30 bytes of the bound
  // range.
  if ((std::uint64_t{first_index} + index_count) * element > e.pass->index_size) {
    e.fail(error_of(ErrorKind::OutOfBounds, "draw_indexed reads past the index buffer"));
    return;
  }
  std::uint64_t instance_end =
      instance_count == 0 ? 0 : std::uint64_t{first_instance} + instance_count;
  // Vertex-stepped buffers are indexed by values the CPU does not check here,
  // as in WebGPU; only instance-stepped ones are range-checked.
  if (!prepare_draw(e, 0, instance_end)) return;
  if (!e.core->null) {
    vkCmdDrawIndexed(e.commands(), index_count, instance_count, first_index, base_vertex,
                     first_instance);
  }
}

// The copy may not run inside a render pass. It needs CopySrc and CopyDst, 4-byte aligned offsets
// and size, both ranges inside their buffers, and two distinct buffers.
void CommandEncoder::copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset,
                                           const Buffer& destination,
                                           std::uint64_t destination_offset, std::uint64_t size) {
  CommandEncoderImpl& e = *impl_;
  if (!e.usable()) return;
  if (e.pass) {
    e.fail(error_of(ErrorKind::PassOpen, "copy while a render pass is open"));
    return;
  }
  const auto& src = source.impl();
  const auto& dst = destination.impl();
  if (!(src->usage & buffer_usage::CopySrc) || !(dst->usage & buffer_usage::CopyDst)) {
    e.fail(error_of(ErrorKind::MissingUsage, "copy from \"" + src->label + "\" to \"" + dst->label +
                                                 "\" needs CopySrc and CopyDst"));
    return;
  }
  if (source_offset % 4 != 0 || destination_offset % 4 != 0 || size % 4 != 0) {
    e.fail(error_of(ErrorKind::Unaligned, "buffer copy offsets and size must be multiples of 4"));
    return;
  }
  // Each range is compared with the bytes left after its offset, so offset + size cannot overflow.
  if (source_offset > src->size || size > src->size - source_offset ||
      destination_offset > dst->size || size > dst->size - destination_offset) {
    e.fail(error_of(ErrorKind::OutOfBounds, "buffer copy outside a buffer"));
    return;
  }
  // A copy within one buffer is refused, and reported with the OutOfBounds kind.
  if (src == dst) {
    e.fail(error_of(ErrorKind::OutOfBounds, "buffer copy within one buffer"));
    return;
  }
  keep(e, src);
  keep(e, dst);
  e.buffers.push_back(src);
  e.buffers.push_back(dst);
  // The null backend copies between host vectors right away, at record time rather than at submit.
  if (e.core->null) {
    if (size)
      std::copy_n(src->host.data() + source_offset, size, dst->host.data() + destination_offset);
    return;
  }
  // A zero-size copy records nothing. Otherwise a barrier orders the copy after earlier work in
  // the buffer.
  if (size == 0) return;
  full_barrier(e.commands());
  VkBufferCopy region{source_offset, destination_offset, size};
  vkCmdCopyBuffer(e.commands(), src->buffer, dst->buffer, 1, &region);
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& source,
                                            const ImageCopyBuffer& destination, Extent3d size) {
  CommandEncoderImpl& e = *impl_;
  if (!e.usable()) return;
  if (e.pass) {
    e.fail(error_of(ErrorKind::PassOpen, "copy while a render pass is open"));
    return;
  }
  // Both the texture and the buffer must be given; a missing one is recorded as BindingMismatch.
  if (!source.texture || !destination.buffer) {
    e.fail(error_of(ErrorKind::BindingMismatch, "copy_texture_to_buffer without its objects"));
    return;
  }
  const auto& texture = source.texture->impl();
  const auto& buffer = destination.buffer->impl();
  if (!(texture->usage & texture_usage::CopySrc)) {
    e.fail(error_of(ErrorKind::MissingUsage, "texture \"" + texture->label + "\" lacks CopySrc"));
    return;
  }
  if (!(buffer->usage & buffer_usage::CopyDst)) {
    e.fail(error_of(ErrorKind::MissingUsage, "buffer \"" + buffer->label + "\" lacks CopyDst"));
    return;
  }
  // A depth of 0 counts as 1. Only one layer at z = 0 may be copied, and the x/y region must fit
  // the texture without overflow.
  std::uint32_t depth = size.depth_or_array_layers == 0 ? 1 : size.depth_or_array_layers;
  if (depth != 1 || source.origin.z != 0 || source.origin.x > texture->width ||
      size.width > texture->width - source.origin.x || source.origin.y > texture->height ||
      size.height > texture->height - source.origin.y) {
    e.fail(error_of(ErrorKind::OutOfBounds, "copy region outside \"" + texture->label + "\""));
    return;
  }
  const TextureDataLayout& layout = destination.layout;
  std::uint32_t texel = bytes_per_texel(texture->format);
  std::uint64_t row = std::uint64_t{size.width} * texel;
  // bytes_per_row must be a multiple of kCopyBytesPerRowAlignment. When more than one row is
  // copied it must be nonzero and hold a whole row; a one-row copy may pass 0.
  if (layout.bytes_per_row % kCopyBytesPerRowAlignment != 0 ||
      (size.height > 1 && layout.bytes_per_row < row) ||
      (layout.bytes_per_row == 0 && size.height > 1)) {
    e.fail(error_of(ErrorKind::Unaligned, "bytes_per_row " + std::to_string(layout.bytes_per_row) +
                                              " must be a multiple of 256 and hold a row of " +
                                              std::to_string(row)));
    return;
  }
  // The buffer offset must be a multiple of the texel size of the texture's format.
  if (layout.offset % texel != 0) {
    e.fail(error_of(ErrorKind::Unaligned, "copy offset not a multiple of the texel size"));
    return;
  }
  // rows_per_image 0 means unspecified; any other value must cover the copy height.
  if (layout.rows_per_image != 0 && layout.rows_per_image < size.height) {
    e.fail(error_of(ErrorKind::OutOfBounds, "rows_per_image below the copy height"));
    return;
  }
  // needed = bytes_per_row*(height-1) + row. For example, width 100 with 4-byte texels gives row
  // 400; with bytes_per_row 512 and height 3, needed is 1024 + 400 = 1424.
  std::uint64_t needed = size.width == 0 || size.height == 0
                             ? 0
                             : std::uint64_t{layout.bytes_per_row} * (size.height - 1) + row;
  if (layout.offset > buffer->size || needed > buffer->size - layout.offset) {
    e.fail(error_of(ErrorKind::OutOfBounds, "copy of " + std::to_string(needed) + " bytes into \"" +
                                                buffer->label + "\" of " +
                                                std::to_string(buffer->size)));
    return;
  }
  keep(e, texture);
  keep(e, buffer);
  e.buffers.push_back(buffer);
  if (e.core->null || needed == 0) return;
  VkCommandBuffer commands = e.commands();
  VkBufferImageCopy region{
      .bufferOffset = layout.offset,
      .bufferRowLength = layout.bytes_per_row == 0 ? 0 : layout.bytes_per_row / texel,
      .bufferImageHeight = layout.rows_per_image,
      .imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1},
      .imageOffset = {static_cast<std::int32_t>(source.origin.x),
                      static_cast<std::int32_t>(source.origin.y), 0},
      .imageExtent = {size.width, size.height, 1}};
  // The texture moves to a transfer-source layout for the copy and back to GENERAL, the layout
  // render passes use.
  image_barrier(commands, texture->image, VK_IMAGE_LAYOUT_GENERAL,
                VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
  vkCmdCopyImageToBuffer(commands, texture->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                         buffer->buffer, 1, &region);
  image_barrier(commands, texture->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                VK_IMAGE_LAYOUT_GENERAL);
}

// A second finish or an open pass is recorded as the error. finished is set even on failure, so
// later recording fails too. On success, the kept objects, buffers and slot move to the new
// CommandBuffer, so only that object's destructor returns the slot.
Expected<CommandBuffer> CommandEncoder::finish() {
  CommandEncoderImpl& e = *impl_;
  if (!e.error && e.finished) {
    e.fail(error_of(ErrorKind::EncoderFinished, "encoder \"" + e.label + "\" finished twice"));
  }
  if (!e.error && e.pass) {
    e.fail(error_of(ErrorKind::PassOpen, "finish while a render pass is open"));
  }
  e.finished = true;
  if (e.error) return core::fail(*e.error);
  auto impl = std::make_shared<CommandBufferImpl>();
  impl->core = e.core;
  impl->queue = e.queue;
  impl->label = e.label;
  impl->keep = std::move(e.keep);
  impl->buffers = std::move(e.buffers);
  if (!e.core->null) {
    VkCommandBuffer commands = e.commands();
    // A host barrier is recorded before the buffer is ended.
    host_barrier(commands);
    VkResult result = vkEndCommandBuffer(commands);
    if (result != VK_SUCCESS) {
      // If ending fails the slot stays with the encoder, and the encoder's destructor returns it.
      e.fail(vk_error("vkEndCommandBuffer", result));
      return core::fail(*e.error);
    }
    impl->slot = e.slot;
    e.slot.reset();
  }
  return CommandBuffer(std::move(impl));
}

}  // namespace plotforge::graphics::gpu
