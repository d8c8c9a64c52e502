// Textures (zeroed at creation, kept in the general layout), views and samplers.
#include "gpu/internal.hpp"

namespace plotforge::graphics::gpu {
namespace {

// CopyDst has no branch of its own because TRANSFER_DST is always set.
VkImageUsageFlags vk_image_usage(std::uint32_t usage) {
  // Transfer destination always: the zero fill clears through it.
  VkImageUsageFlags flags = VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (usage & texture_usage::CopySrc) flags |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (usage & texture_usage::TextureBinding) flags |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (usage & texture_usage::RenderAttachment) flags |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  return flags;
}

// Any mode other than Repeat or MirrorRepeat clamps to the edge.
VkSamplerAddressMode vk_address(AddressMode mode) {
  switch (mode) {
    case AddressMode::Repeat:
      return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat:
      return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    default:
      return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
  }
}

// Only Linear maps to linear filtering; every other mode is nearest.
VkFilter vk_filter(FilterMode mode) {
  return mode == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
}

}  // namespace

TextureImpl::~TextureImpl() {
  // The Null backend created no image or memory.
  if (core->null) return;
  if (image != VK_NULL_HANDLE) vkDestroyImage(core->device, image, core->allocator);
  release(*core, memory);
}

TextureViewImpl::~TextureViewImpl() {
  if (!core->null && view != VK_NULL_HANDLE)
    vkDestroyImageView(core->device, view, core->allocator);
}

SamplerImpl::~SamplerImpl() {
  if (!core->null && sampler != VK_NULL_HANDLE)
    vkDestroySampler(core->device, sampler, core->allocator);
}

// Checks the descriptor, then creates the image and binds its memory. It records a clear to zero
// and a move into GENERAL in the queue's pending write buffer, which runs ahead of any command
// buffer submitted later. On the Null backend, only the fields are filled in.
Expected<Texture> Device::create_texture(const TextureDescriptor& descriptor) {
  const Limits& limits = impl_->core->limits;
  const std::string& label = descriptor.label;
  std::uint32_t width = descriptor.size.width;
  std::uint32_t height = descriptor.size.height;
  // A depth of 0 counts as 1.
  std::uint32_t depth =
      descriptor.size.depth_or_array_layers == 0 ? 1 : descriptor.size.depth_or_array_layers;
  if (width == 0 || height == 0) {
    return core::fail(make_error(ErrorKind::ZeroSize, "texture \"" + label + "\" of size " +
                                                          std::to_string(width) + "x" +
                                                          std::to_string(height)));
  }
  // For example, with a limit of 8192, a texture 8192 wide passes and one 8193 wide fails.
  if (width > limits.max_texture_dimension_2d || height > limits.max_texture_dimension_2d) {
    return core::fail(make_error(ErrorKind::LimitExceeded,
                                 "texture \"" + label + "\" of size " + std::to_string(width) +
                                     "x" + std::to_string(height) +
                                     " exceeds max_texture_dimension_2d " +
                                     std::to_string(limits.max_texture_dimension_2d)));
  }
  if (depth != 1) {
    return core::fail(make_error(ErrorKind::LimitExceeded,
                                 "texture \"" + label + "\": only one array layer is supported"));
  }
  const std::uint32_t known = texture_usage::CopySrc | texture_usage::CopyDst |
                              texture_usage::TextureBinding | texture_usage::RenderAttachment;
  // A usage of zero, or with any unknown bit, is rejected.
  if (descriptor.usage == 0 || (descriptor.usage & ~known) != 0) {
    return core::fail(
        make_error(ErrorKind::InvalidUsage, "texture \"" + label + "\" has no valid usage"));
  }
  if (descriptor.format == TextureFormat::Undefined) {
    return core::fail(
        make_error(ErrorKind::FormatMismatch, "texture \"" + label + "\" has no format"));
  }
  // View formats may only repeat the texture's own format, and an empty list passes.
  for (TextureFormat view_format : descriptor.view_formats) {
    if (view_format != descriptor.format) {
      return core::fail(
          make_error(ErrorKind::FormatMismatch,
                     "texture \"" + label + "\": a view format differs from its own"));
    }
  }

  auto impl = std::make_shared<TextureImpl>();
  impl->core = impl_->core;
  impl->label = label;
  impl->width = width;
  impl->height = height;
  impl->format = descriptor.format;
  impl->usage = descriptor.usage;
  const DeviceCore& core = *impl_->core;
  if (core.null) return Texture(std::move(impl));

  VkImageCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO,
                         .imageType = VK_IMAGE_TYPE_2D,
                         .format = vk_format(descriptor.format),
                         .extent = {width, height, 1},
                         .mipLevels = 1,
                         .arrayLayers = 1,
                         .samples = VK_SAMPLE_COUNT_1_BIT,
                         .tiling = VK_IMAGE_TILING_OPTIMAL,
                         .usage = vk_image_usage(descriptor.usage),
                         .sharingMode = VK_SHARING_MODE_EXCLUSIVE,
                         .initialLayout = VK_IMAGE_LAYOUT_UNDEFINED};
  VkResult result = vkCreateImage(core.device, &info, core.allocator, &impl->image);
  if (result != VK_SUCCESS) {
    // Cleared so that the destructor skips the handle.
    impl->image = VK_NULL_HANDLE;
    return core::fail(vk_error("vkCreateImage", result));
  }
  VkMemoryRequirements requirements;
  vkGetImageMemoryRequirements(core.device, impl->image, &requirements);
  auto memory = allocate(core, requirements, false, false);
  // If this returns early, impl is dropped, and its destructor destroys the image.
  if (!memory) return core::fail(memory.error());
  impl->memory = *memory;
  vkBindImageMemory(core.device, impl->image, impl->memory.memory, 0);
  core.name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<std::uint64_t>(impl->image), label);

  // Into the general layout for good, and cleared to zero, ahead of any use.
  std::lock_guard lock(impl_->queue->mutex);
  auto commands = impl_->queue->pending_commands();
  if (!commands) return core::fail(commands.error());
  VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // Moving from UNDEFINED discards the old contents, which the clear replaces anyway.
  image_barrier(*commands, impl->image, VK_IMAGE_LAYOUT_UNDEFINED,
                VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
  VkClearColorValue zero{};
  vkCmdClearColorImage(*commands, impl->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1,
                       &range);
  image_barrier(*commands, impl->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                VK_IMAGE_LAYOUT_GENERAL);
  // Keeps the image alive until the clear's submission retires, even if the caller drops the
  // texture first.
  impl_->queue->pending_keep.push_back(impl);
  return Texture(std::move(impl));
}

std::uint32_t Texture::width() const { return impl_->width; }
std::uint32_t Texture::height() const { return impl_->height; }
TextureFormat Texture::format() const { return impl_->format; }
std::uint32_t Texture::usage() const { return impl_->usage; }
const std::string& Texture::label() const { return impl_->label; }

// The view's format and range always match the whole texture, and the descriptor gives only the
// label. The view holds the texture's impl and a Texture handle, so the image outlives the view.
TextureView Texture::create_view(const TextureViewDescriptor& descriptor) const {
  auto view = std::make_shared<TextureViewImpl>(
      TextureViewImpl{impl_->core, impl_, Texture(impl_), VK_NULL_HANDLE, descriptor.label});
  const DeviceCore& core = *impl_->core;
  if (!core.null) {
    VkImageViewCreateInfo info{.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO,
                               .image = impl_->image,
                               .viewType = VK_IMAGE_VIEW_TYPE_2D,
                               .format = vk_format(impl_->format),
                               .subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1}};
    // Creation of a view of a valid image fails only when memory runs out;
    // the view is then null and its first use fails validation of its own.
    if (vkCreateImageView(core.device, &info, core.allocator, &view->view) != VK_SUCCESS) {
      view->view = VK_NULL_HANDLE;
    }
    // The view is named even when creation failed.
    core.name(VK_OBJECT_TYPE_IMAGE_VIEW, reinterpret_cast<std::uint64_t>(view->view),
              descriptor.label);
  }
  return TextureView(std::move(view));
}

const Texture& TextureView::texture() const { return impl_->texture; }
const std::string& TextureView::label() const { return impl_->label; }

Expected<Sampler> Device::create_sampler(const SamplerDescriptor& descriptor) {
  // For example, clamps of 0 to 32 pass, and 2 to 1 fail.
  if (descriptor.lod_min_clamp < 0 || descriptor.lod_max_clamp < descriptor.lod_min_clamp) {
    return core::fail(make_error(ErrorKind::OutOfBounds,
                                 "sampler \"" + descriptor.label + "\" has a bad lod clamp"));
  }
  auto impl = std::make_shared<SamplerImpl>();
  impl->core = impl_->core;
  impl->label = descriptor.label;
  // filtering is set when any one of the three filters is Linear.
  impl->filtering = descriptor.mag_filter == FilterMode::Linear ||
                    descriptor.min_filter == FilterMode::Linear ||
                    descriptor.mipmap_filter == FilterMode::Linear;
  const DeviceCore& core = *impl_->core;
  if (core.null) return Sampler(std::move(impl));
  // An anisotropy clamp of 0 counts as 1.
  std::uint16_t anisotropy = descriptor.anisotropy_clamp == 0 ? 1 : descriptor.anisotropy_clamp;
  VkSamplerCreateInfo info{
      .sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO,
      .magFilter = vk_filter(descriptor.mag_filter),
      .minFilter = vk_filter(descriptor.min_filter),
      .mipmapMode = descriptor.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR
                                                                   : VK_SAMPLER_MIPMAP_MODE_NEAREST,
      .addressModeU = vk_address(descriptor.address_mode_u),
      .addressModeV = vk_address(descriptor.address_mode_v),
      .addressModeW = vk_address(descriptor.address_mode_w),
      // Anisotropic filtering is an optional feature this layer does not enable.
      .anisotropyEnable = VK_FALSE,
      .maxAnisotropy = static_cast<float>(anisotropy),
      .compareEnable = VK_FALSE,
      .minLod = descriptor.lod_min_clamp,
      .maxLod = descriptor.lod_max_clamp,
      .borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK};
  VkResult result = vkCreateSampler(core.device, &info, core.allocator, &impl->sampler);
  if (result != VK_SUCCESS) {
    impl->sampler = VK_NULL_HANDLE;
    return core::fail(vk_error("vkCreateSampler", result));
  }
  core.name(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<std::uint64_t>(impl->sampler),
            descriptor.label);
  return Sampler(std::move(impl));
}

const std::string& Sampler::label() const { return impl_->label; }

}  // namespace plotforge::graphics::gpu
