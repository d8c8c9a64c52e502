// Shader modules, bind group layouts, bind groups, pipeline layouts and render
// pipelines.
#include <algorithm>
#include <map>
#include <set>

#include "gpu/internal.hpp"

namespace plotforge::graphics::gpu {
namespace {

// create_shader_module rejects code whose first 32-bit word is not this value.
constexpr std::uint32_t kSpirvMagic = 0x07230203;

// Only the Vertex and Fragment bits are translated and any other bit is dropped.
// create_bind_group_layout rejects entries carrying other bits, so none reach here from a layout.
VkShaderStageFlags vk_stages(std::uint32_t visibility) {
  VkShaderStageFlags flags = 0;
  if (visibility & shader_stage::Vertex) flags |= VK_SHADER_STAGE_VERTEX_BIT;
  if (visibility & shader_stage::Fragment) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
  return flags;
}

// Buffer entries become uniform or storage descriptors by their binding type, sampler entries
// become standalone samplers, and every other alternative becomes a sampled image. Textures and
// samplers therefore always occupy separate bindings.
VkDescriptorType vk_descriptor_type(const BindGroupLayoutEntry& entry) {
  if (auto* buffer = std::get_if<BufferBindingLayout>(&entry.type)) {
    return buffer->type == BufferBindingType::Uniform ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER
                                                      : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  }
  if (std::holds_alternative<SamplerBindingLayout>(entry.type)) return VK_DESCRIPTOR_TYPE_SAMPLER;
  return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
}

// Only R32Uint counts as unsigned integer. Every other format, including Undefined, is treated as
// float when matched against a layout's sample type.
TextureSampleType sample_type_of(TextureFormat format) {
  return format == TextureFormat::R32Uint ? TextureSampleType::Uint : TextureSampleType::Float;
}

// An enum value not listed falls through the switch to VK_FORMAT_UNDEFINED.
VkFormat vk_vertex_format(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
      return VK_FORMAT_R32_SFLOAT;
    case VertexFormat::Float32x2:
      return VK_FORMAT_R32G32_SFLOAT;
    case VertexFormat::Float32x3:
      return VK_FORMAT_R32G32B32_SFLOAT;
    case VertexFormat::Float32x4:
      return VK_FORMAT_R32G32B32A32_SFLOAT;
    case VertexFormat::Uint32:
      return VK_FORMAT_R32_UINT;
    case VertexFormat::Uint32x2:
      return VK_FORMAT_R32G32_UINT;
    case VertexFormat::Uint32x4:
      return VK_FORMAT_R32G32B32A32_UINT;
  }
  return VK_FORMAT_UNDEFINED;
}

// TriangleList and any value not listed both map to a triangle list.
VkPrimitiveTopology vk_topology(PrimitiveTopology topology) {
  switch (topology) {
    case PrimitiveTopology::TriangleStrip:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    case PrimitiveTopology::LineList:
      return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
    case PrimitiveTopology::LineStrip:
      return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
    case PrimitiveTopology::PointList:
      return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    default:
      return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  }
}

// A value not listed falls back to One.
VkBlendFactor vk_blend_factor(BlendFactor factor) {
  switch (factor) {
    case BlendFactor::Zero:
      return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One:
      return VK_BLEND_FACTOR_ONE;
    case BlendFactor::Src:
      return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha:
      return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst:
      return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha:
      return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha:
      return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}

// Add and any value not listed map to VK_BLEND_OP_ADD.
VkBlendOp vk_blend_op(BlendOperation op) {
  switch (op) {
    case BlendOperation::Subtract:
      return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract:
      return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min:
      return VK_BLEND_OP_MIN;
    case BlendOperation::Max:
      return VK_BLEND_OP_MAX;
    default:
      return VK_BLEND_OP_ADD;
  }
}

// Builds a BindingMismatch error reading: bind group "label" binding N: why.
Error mismatch(const std::string& group, std::uint32_t binding, const std::string& why) {
  return make_error(ErrorKind::BindingMismatch,
                    "bind group \"" + group + "\" binding " + std::to_string(binding) + ": " + why);
}

}  // namespace

// With a null core no Vulkan object was ever made, so nothing is destroyed. A null handle is also
// skipped, which covers create calls that failed and reset their handle.
ShaderModuleImpl::~ShaderModuleImpl() {
  if (!core->null && module != VK_NULL_HANDLE)
    vkDestroyShaderModule(core->device, module, core->allocator);
}
BindGroupLayoutImpl::~BindGroupLayoutImpl() {
  if (!core->null && layout != VK_NULL_HANDLE)
    vkDestroyDescriptorSetLayout(core->device, layout, core->allocator);
}
// Only the pool is destroyed. Destroying a Vulkan descriptor pool frees every set allocated from
// it, so the set needs no separate free.
BindGroupImpl::~BindGroupImpl() {
  if (!core->null && pool != VK_NULL_HANDLE)
    vkDestroyDescriptorPool(core->device, pool, core->allocator);
}
PipelineLayoutImpl::~PipelineLayoutImpl() {
  if (!core->null && layout != VK_NULL_HANDLE)
    vkDestroyPipelineLayout(core->device, layout, core->allocator);
}
RenderPipelineImpl::~RenderPipelineImpl() {
  if (!core->null && pipeline != VK_NULL_HANDLE)
    vkDestroyPipeline(core->device, pipeline, core->allocator);
}

const std::string& ShaderModule::label() const { return impl_->label; }
const std::string& BindGroupLayout::label() const { return impl_->label; }
const std::string& BindGroup::label() const { return impl_->label; }
const std::string& PipelineLayout::label() const { return impl_->label; }
const std::string& RenderPipeline::label() const { return impl_->label; }

// Layouts match when they are the same object or their entry lists compare equal. The lists are
// stored sorted by binding, so two layouts built from the same entries in different orders still
// match.
bool compatible(const BindGroupLayoutImpl& a, const BindGroupLayoutImpl& b) {
  return &a == &b || a.entries == b.entries;
}

Expected<ShaderModule> Device::create_shader_module(const ShaderModuleDescriptor& descriptor) {
  // Only emptiness and the first word are checked; the rest of the code is left to the driver.
  if (descriptor.spirv.empty() || descriptor.spirv[0] != kSpirvMagic) {
    return core::fail(
        make_error(ErrorKind::InvalidShader, "shader \"" + descriptor.label + "\" is not SPIR-V"));
  }
  auto impl = std::make_shared<ShaderModuleImpl>();
  impl->core = impl_->core;
  impl->label = descriptor.label;
  const DeviceCore& core = *impl_->core;
  // On a null core the module carries a null handle. All checks above still run, so a null device
  // reports the same descriptor errors.
  if (core.null) return ShaderModule(std::move(impl));
  VkShaderModuleCreateInfo info{.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO,
                                .codeSize = descriptor.spirv.size() * sizeof(std::uint32_t),
                                .pCode = descriptor.spirv.data()};
  VkResult result = vkCreateShaderModule(core.device, &info, core.allocator, &impl->module);
  if (result != VK_SUCCESS) {
    // The handle is cleared so the destructor never destroys a handle Vulkan did not produce.
    impl->module = VK_NULL_HANDLE;
    return core::fail(vk_error("vkCreateShaderModule", result));
  }
  core.name(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<std::uint64_t>(impl->module),
            descriptor.label);
  return ShaderModule(std::move(impl));
}

Expected<BindGroupLayout> Device::create_bind_group_layout(
    const BindGroupLayoutDescriptor& descriptor) {
  const Limits& limits = impl_->core->limits;
  // Sorting a copy by binding puts duplicates side by side, where comparing neighbours catches
  // them. For example, bindings 2, 0, 2 sort to 0, 2, 2 and fail at index 2.
  std::vector<BindGroupLayoutEntry> entries = descriptor.entries;
  std::sort(entries.begin(), entries.end(),
            [](const auto& a, const auto& b) { return a.binding < b.binding; });
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const BindGroupLayoutEntry& entry = entries[i];
    if (i > 0 && entries[i - 1].binding == entry.binding) {
      return core::fail(make_error(ErrorKind::DuplicateBinding,
                                   "layout \"" + descriptor.label + "\" binding " +
                                       std::to_string(entry.binding) + " given twice"));
    }
    // The binding number itself is checked, not the entry count. With a limit of 16, binding 16
    // fails even as the only entry.
    if (entry.binding >= limits.max_bindings_per_bind_group) {
      return core::fail(make_error(
          ErrorKind::LimitExceeded,
          "layout \"" + descriptor.label + "\": binding number above max_bindings_per_bind_group"));
    }
    // Visibility must be nonzero and may hold only the Vertex and Fragment bits.
    if (entry.visibility == 0 ||
        (entry.visibility & ~(shader_stage::Vertex | shader_stage::Fragment)) != 0) {
      return core::fail(make_error(ErrorKind::InvalidUsage,
                                   "layout \"" + descriptor.label + "\" binding " +
                                       std::to_string(entry.binding) + " has no valid visibility"));
    }
  }
  auto impl = std::make_shared<BindGroupLayoutImpl>();
  impl->core = impl_->core;
  impl->label = descriptor.label;
  // The sorted list is what compatible compares and what create_bind_group walks slot by slot.
  impl->entries = entries;
  const DeviceCore& core = *impl_->core;
  if (core.null) return BindGroupLayout(std::move(impl));
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (const BindGroupLayoutEntry& entry : entries) {
    // Each binding holds exactly one descriptor; descriptor arrays are never built.
    bindings.push_back({.binding = entry.binding,
                        .descriptorType = vk_descriptor_type(entry),
                        .descriptorCount = 1,
                        .stageFlags = vk_stages(entry.visibility)});
  }
  VkDescriptorSetLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO,
                                       .bindingCount = static_cast<std::uint32_t>(bindings.size()),
                                       .pBindings = bindings.data()};
  VkResult result = vkCreateDescriptorSetLayout(core.device, &info, core.allocator, &impl->layout);
  if (result != VK_SUCCESS) {
    impl->layout = VK_NULL_HANDLE;
    return core::fail(vk_error("vkCreateDescriptorSetLayout", result));
  }
  core.name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<std::uint64_t>(impl->layout),
            descriptor.label);
  return BindGroupLayout(std::move(impl));
}

// All validation runs before any Vulkan call. Entries are first indexed by binding to catch
// duplicates, then their count must equal the layout's, and then each layout slot is matched. With
// equal counts, an entry whose binding the layout lacks always leaves some slot unmatched, which
// the missing check reports.
Expected<BindGroup> Device::create_bind_group(const BindGroupDescriptor& descriptor) {
  const std::string& label = descriptor.label;
  if (!descriptor.layout) {
    return core::fail(
        make_error(ErrorKind::BindingMismatch, "bind group \"" + label + "\" has no layout"));
  }
  const auto& layout = descriptor.layout->impl();
  const Limits& limits = impl_->core->limits;
  std::map<std::uint32_t, const BindGroupEntry*> given;
  for (const BindGroupEntry& entry : descriptor.entries) {
    if (!given.emplace(entry.binding, &entry).second) {
      return core::fail(make_error(ErrorKind::DuplicateBinding,
                                   "bind group \"" + label + "\" binding " +
                                       std::to_string(entry.binding) + " given twice"));
    }
  }
  if (given.size() != layout->entries.size()) {
    // The error names the lowest binding given, or 0 when the group has no entries.
    return core::fail(mismatch(label, given.empty() ? 0 : given.begin()->first,
                               "the group has " + std::to_string(given.size()) +
                                   " entries, its layout " +
                                   std::to_string(layout->entries.size())));
  }

  auto impl = std::make_shared<BindGroupImpl>();
  impl->core = impl_->core;
  impl->layout = layout;
  impl->label = label;
  std::vector<VkDescriptorBufferInfo> buffer_infos;
  std::vector<VkDescriptorImageInfo> image_infos;
  // Reserving both vectors to the slot count keeps push_back from reallocating. This keeps the
  // pBufferInfo and pImageInfo pointers taken from back() valid until vkUpdateDescriptorSets reads
  // them.
  buffer_infos.reserve(layout->entries.size());
  image_infos.reserve(layout->entries.size());
  std::vector<VkWriteDescriptorSet> writes;

  for (const BindGroupLayoutEntry& slot : layout->entries) {
    auto found = given.find(slot.binding);
    if (found == given.end()) return core::fail(mismatch(label, slot.binding, "missing"));
    const BindGroupEntry& entry = *found->second;
    // dstSet stays unset until the set is allocated below.
    VkWriteDescriptorSet write{.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET,
                               .dstBinding = slot.binding,
                               .descriptorCount = 1,
                               .descriptorType = vk_descriptor_type(slot)};
    if (auto* want = std::get_if<BufferBindingLayout>(&slot.type)) {
      auto* binding = std::get_if<BufferBinding>(&entry.resource);
      if (!binding || !binding->buffer)
        return core::fail(mismatch(label, slot.binding, "needs a buffer"));
      const auto& buffer = binding->buffer->impl();
      bool uniform = want->type == BufferBindingType::Uniform;
      // The buffer must have been created with the usage matching the slot kind.
      std::uint32_t usage = uniform ? buffer_usage::Uniform : buffer_usage::Storage;
      if (!(buffer->usage & usage)) {
        return core::fail(make_error(ErrorKind::MissingUsage,
                                     "buffer \"" + buffer->label + "\" bound in \"" + label +
                                         "\" lacks " + (uniform ? "Uniform" : "Storage")));
      }
      // The offset must be a multiple of the device alignment for the slot kind. With an alignment
      // of 256, offset 512 passes and 100 fails.
      std::uint64_t alignment = uniform ? limits.min_uniform_buffer_offset_alignment
                                        : limits.min_storage_buffer_offset_alignment;
      if (binding->offset % alignment != 0) {
        return core::fail(make_error(ErrorKind::Unaligned, "bind group \"" + label + "\" binding " +
                                                               std::to_string(slot.binding) +
                                                               " offset not a multiple of " +
                                                               std::to_string(alignment)));
      }
      // The offset must lie inside the buffer. The only exception is offset 0 into an empty
      // buffer, which then fails the zero-size check below.
      if (binding->offset >= buffer->size && !(binding->offset == 0 && buffer->size == 0)) {
        return core::fail(mismatch(label, slot.binding, "offset outside the buffer"));
      }
      // A size of 0 means the rest of the buffer, so a 1024-byte buffer bound at 256 yields 768.
      // The subtraction cannot underflow, because the check above ensures offset is below the
      // buffer size or both are zero.
      std::uint64_t size = binding->size == 0 ? buffer->size - binding->offset : binding->size;
      if (size > buffer->size - binding->offset) {
        return core::fail(make_error(
            ErrorKind::OutOfBounds, "bind group \"" + label + "\" binding " +
                                        std::to_string(slot.binding) + " reaches past the buffer"));
      }
      // A zero-byte binding is always rejected, whatever min_binding_size says.
      if (size == 0 || size < want->min_binding_size) {
        return core::fail(mismatch(label, slot.binding,
                                   std::to_string(size) + " bytes, the layout needs " +
                                       std::to_string(want->min_binding_size)));
      }
      std::uint64_t max =
          uniform ? limits.max_uniform_buffer_binding_size : limits.max_storage_buffer_binding_size;
      if (size > max) {
        return core::fail(
            make_error(ErrorKind::LimitExceeded,
                       "bind group \"" + label + "\" binding " + std::to_string(slot.binding) +
                           " of " + std::to_string(size) + " bytes exceeds the binding limit"));
      }
      // Only storage bindings must be a whole number of 4-byte words.
      if (!uniform && size % 4 != 0) {
        return core::fail(
            make_error(ErrorKind::Unaligned, "storage binding size not a multiple of 4"));
      }
      // The write points at this element, and the reserve above keeps that address stable.
      buffer_infos.push_back({buffer->buffer, binding->offset, size});
      write.pBufferInfo = &buffer_infos.back();
      impl->resources.push_back(buffer);
      impl->buffers.push_back(buffer);
    } else if (auto* want = std::get_if<SamplerBindingLayout>(&slot.type)) {
      auto* sampler = std::get_if<const Sampler*>(&entry.resource);
      if (!sampler || !*sampler)
        return core::fail(mismatch(label, slot.binding, "needs a sampler"));
      const auto& s = (*sampler)->impl();
      // Only NonFiltering slots restrict the sampler. Any other sampler binding type accepts
      // filtering and non-filtering samplers alike.
      if (want->type == SamplerBindingType::NonFiltering && s->filtering) {
        return core::fail(
            mismatch(label, slot.binding, "a filtering sampler in a non-filtering slot"));
      }
      // A standalone sampler descriptor, so imageView and imageLayout stay null.
      image_infos.push_back({.sampler = s->sampler});
      write.pImageInfo = &image_infos.back();
      impl->resources.push_back(s);
    } else {
      // By elimination this slot must hold a texture layout. std::get throws bad_variant_access if
      // the variant holds anything else.
      const auto& want_texture = std::get<TextureBindingLayout>(slot.type);
      auto* view = std::get_if<const TextureView*>(&entry.resource);
      if (!view || !*view) return core::fail(mismatch(label, slot.binding, "needs a texture view"));
      const auto& v = (*view)->impl();
      const TextureImpl& texture = *v->texture_impl;
      if (!(texture.usage & texture_usage::TextureBinding)) {
        return core::fail(make_error(
            ErrorKind::MissingUsage,
            "texture \"" + texture.label + "\" bound in \"" + label + "\" lacks TextureBinding"));
      }
      TextureSampleType has = sample_type_of(texture.format);
      // A Uint slot needs an R32Uint texture, and any other wanted sample type needs a float one.
      // A Float slot given an R32Uint texture fails, and so does a Uint slot given a float
      // texture.
      bool fits = want_texture.sample_type == TextureSampleType::Uint
                      ? has == TextureSampleType::Uint
                      : has == TextureSampleType::Float;
      if (!fits) {
        return core::fail(
            mismatch(label, slot.binding, "the texture's sample type differs from the layout's"));
      }
      // The descriptor declares the GENERAL layout, so the image must be in that layout whenever
      // the set is used.
      image_infos.push_back({.imageView = v->view, .imageLayout = VK_IMAGE_LAYOUT_GENERAL});
      write.pImageInfo = &image_infos.back();
      impl->resources.push_back(v);
    }
    writes.push_back(write);
  }

  const DeviceCore& core = *impl_->core;
  // On a null core the validated group returns with no pool or set.
  if (core.null) return BindGroup(std::move(impl));
  // The pool is sized for exactly this one set by counting slots per descriptor type. Two uniform
  // buffers and one texture give uniform buffer 2 and sampled image 1.
  std::map<VkDescriptorType, std::uint32_t> counts;
  for (const BindGroupLayoutEntry& slot : layout->entries) ++counts[vk_descriptor_type(slot)];
  std::vector<VkDescriptorPoolSize> sizes;
  for (auto [type, count] : counts) sizes.push_back({type, count});
  // An empty layout still gets a pool with one placeholder size, so its set can be allocated.
  if (sizes.empty()) sizes.push_back({VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 1});
  VkDescriptorPoolCreateInfo pool_info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO,
                                       .maxSets = 1,
                                       .poolSizeCount = static_cast<std::uint32_t>(sizes.size()),
                                       .pPoolSizes = sizes.data()};
  VkResult result = vkCreateDescriptorPool(core.device, &pool_info, core.allocator, &impl->pool);
  if (result != VK_SUCCESS) {
    impl->pool = VK_NULL_HANDLE;
    return core::fail(vk_error("vkCreateDescriptorPool", result));
  }
  VkDescriptorSetAllocateInfo allocate_info{.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO,
                                            .descriptorPool = impl->pool,
                                            .descriptorSetCount = 1,
                                            .pSetLayouts = &layout->layout};
  result = vkAllocateDescriptorSets(core.device, &allocate_info, &impl->set);
  // The pool already sits in impl, so on this failure the destructor still destroys it.
  if (result != VK_SUCCESS) return core::fail(vk_error("vkAllocateDescriptorSets", result));
  // Now that the set exists, each prepared write is pointed at it.
  for (VkWriteDescriptorSet& write : writes) write.dstSet = impl->set;
  vkUpdateDescriptorSets(core.device, static_cast<std::uint32_t>(writes.size()), writes.data(), 0,
                         nullptr);
  // The pool carries the name, not the set: lavapipe 22 frees a set's debug
  // name neither with its pool nor ever, two small leaks per plot render.
  core.name(VK_OBJECT_TYPE_DESCRIPTOR_POOL, reinterpret_cast<std::uint64_t>(impl->pool), label);
  return BindGroup(std::move(impl));
}

Expected<PipelineLayout> Device::create_pipeline_layout(
    const PipelineLayoutDescriptor& descriptor) {
  const Limits& limits = impl_->core->limits;
  // The group count is checked before null slots or the null core, so every device reports it.
  if (descriptor.bind_group_layouts.size() > limits.max_bind_groups) {
    return core::fail(make_error(
        ErrorKind::LimitExceeded,
        "pipeline layout \"" + descriptor.label + "\" has more bind groups than max_bind_groups"));
  }
  auto impl = std::make_shared<PipelineLayoutImpl>();
  impl->core = impl_->core;
  impl->label = descriptor.label;
  std::vector<VkDescriptorSetLayout> sets;
  for (const BindGroupLayout* layout : descriptor.bind_group_layouts) {
    if (!layout) {
      return core::fail(make_error(ErrorKind::BindingMismatch,
                                   "pipeline layout \"" + descriptor.label + "\" has a null slot"));
    }
    // Order matters: the layout at index i becomes descriptor set i in the shaders.
    impl->groups.push_back(layout->impl());
    // On a null core these handles are null, but they are only read when a real layout is created
    // below.
    sets.push_back(layout->impl()->layout);
  }
  const DeviceCore& core = *impl_->core;
  if (core.null) return PipelineLayout(std::move(impl));
  VkPipelineLayoutCreateInfo info{.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO,
                                  .setLayoutCount = static_cast<std::uint32_t>(sets.size()),
                                  .pSetLayouts = sets.data()};
  VkResult result = vkCreatePipelineLayout(core.device, &info, core.allocator, &impl->layout);
  if (result != VK_SUCCESS) {
    impl->layout = VK_NULL_HANDLE;
    return core::fail(vk_error("vkCreatePipelineLayout", result));
  }
  core.name(VK_OBJECT_TYPE_PIPELINE_LAYOUT, reinterpret_cast<std::uint64_t>(impl->layout),
            descriptor.label);
  return PipelineLayout(std::move(impl));
}

// Every check runs before the null-core return. The pipeline then targets dynamic rendering with
// no render pass, single-sample color attachments, no depth state, and a viewport and scissor set
// per draw.
Expected<RenderPipeline> Device::create_render_pipeline(
    const RenderPipelineDescriptor& descriptor) {
  const std::string& label = descriptor.label;
  const Limits& limits = impl_->core->limits;
  if (!descriptor.layout) {
    return core::fail(
        make_error(ErrorKind::BindingMismatch, "pipeline \"" + label + "\" has no layout"));
  }
  // The vertex stage is mandatory. A fragment stage is optional, but if given it needs a module.
  if (!descriptor.vertex.module || (descriptor.fragment && !descriptor.fragment->module)) {
    return core::fail(
        make_error(ErrorKind::InvalidShader, "pipeline \"" + label + "\" lacks a shader module"));
  }
  const auto& buffers = descriptor.vertex.buffers;
  if (buffers.size() > limits.max_vertex_buffers) {
    return core::fail(make_error(ErrorKind::LimitExceeded,
                                 "pipeline \"" + label + "\" has more than max_vertex_buffers"));
  }
  std::vector<VkVertexInputBindingDescription> bindings;
  std::vector<VkVertexInputAttributeDescription> attributes;
  std::set<std::uint32_t> locations;
  // Each buffer's index in the list becomes its Vulkan binding number.
  for (std::uint32_t slot = 0; slot < buffers.size(); ++slot) {
    const VertexBufferLayout& buffer = buffers[slot];
    // The stride must be a multiple of 4 within the device limit. A stride of 0 passes.
    if (buffer.array_stride > limits.max_vertex_buffer_array_stride ||
        buffer.array_stride % 4 != 0) {
      return core::fail(make_error(ErrorKind::InvalidVertexLayout,
                                   "pipeline \"" + label + "\" buffer " + std::to_string(slot) +
                                       ": stride " + std::to_string(buffer.array_stride)));
    }
    bindings.push_back({slot, static_cast<std::uint32_t>(buffer.array_stride),
                        buffer.step_mode == VertexStepMode::Instance
                            ? VK_VERTEX_INPUT_RATE_INSTANCE
                            : VK_VERTEX_INPUT_RATE_VERTEX});
    for (const VertexAttribute& attribute : buffer.attributes) {
      // An attribute of 12 bytes at offset 4 ends at 16, so a stride of 12 fails and 16 passes. A
      // stride of 0 skips this end check.
      std::uint64_t end = attribute.offset + vertex_format_size(attribute.format);
      if (attribute.offset % 4 != 0 || (buffer.array_stride != 0 && end > buffer.array_stride) ||
          attribute.shader_location >= limits.max_vertex_attributes ||
          !locations.insert(attribute.shader_location).second) {
        return core::fail(make_error(ErrorKind::InvalidVertexLayout,
                                     "pipeline \"" + label + "\" attribute at location " +
                                         std::to_string(attribute.shader_location)));
      }
      attributes.push_back({attribute.shader_location, slot, vk_vertex_format(attribute.format),
                            static_cast<std::uint32_t>(attribute.offset)});
    }
  }
  std::vector<TextureFormat> targets;
  std::vector<VkFormat> formats;
  std::vector<VkPipelineColorBlendAttachmentState> blends;
  if (descriptor.fragment) {
    // With no fragment stage, targets, formats and blends all stay empty and the pipeline has no
    // color attachments.
    if (descriptor.fragment->targets.size() > limits.max_color_attachments) {
      return core::fail(
          make_error(ErrorKind::LimitExceeded,
                     "pipeline \"" + label + "\" has more than max_color_attachments"));
    }
    for (const ColorTargetState& target : descriptor.fragment->targets) {
      if (target.format == TextureFormat::Undefined) {
        return core::fail(make_error(ErrorKind::FormatMismatch,
                                     "pipeline \"" + label + "\" has a target without a format"));
      }
      // R32Uint is the only integer format recognised here, and blending it is refused.
      if (target.blend && target.format == TextureFormat::R32Uint) {
        return core::fail(make_error(ErrorKind::FormatMismatch,
                                     "pipeline \"" + label + "\" blends an integer target"));
      }
      targets.push_back(target.format);
      formats.push_back(vk_format(target.format));
      // Only the low four bits of the mask are kept, one per color channel.
      VkPipelineColorBlendAttachmentState blend{.colorWriteMask = target.write_mask & 0xF};
      // Without blend state, blendEnable stays false and the target is written unblended.
      if (target.blend) {
        blend.blendEnable = VK_TRUE;
        blend.srcColorBlendFactor = vk_blend_factor(target.blend->color.src_factor);
        blend.dstColorBlendFactor = vk_blend_factor(target.blend->color.dst_factor);
        blend.colorBlendOp = vk_blend_op(target.blend->color.operation);
        blend.srcAlphaBlendFactor = vk_blend_factor(target.blend->alpha.src_factor);
        blend.dstAlphaBlendFactor = vk_blend_factor(target.blend->alpha.dst_factor);
        blend.alphaBlendOp = vk_blend_op(target.blend->alpha.operation);
      }
      blends.push_back(blend);
    }
  }
  // An empty entry point name defaults to main. The strings live in this scope because pName
  // points into them until vkCreateGraphicsPipelines returns.
  auto entry_name = [](const std::string& name) {
    return name.empty() ? std::string("main") : name;
  };
  std::string vertex_entry = entry_name(descriptor.vertex.entry_point);
  std::string fragment_entry =
      descriptor.fragment ? entry_name(descriptor.fragment->entry_point) : "";

  auto impl = std::make_shared<RenderPipelineImpl>();
  impl->core = impl_->core;
  impl->layout = descriptor.layout->impl();
  impl->label = label;
  impl->buffers = buffers;
  impl->targets = targets;
  const DeviceCore& core = *impl_->core;
  // On a null core the validated pipeline returns with a null handle.
  if (core.null) return RenderPipeline(std::move(impl));

  std::vector<VkPipelineShaderStageCreateInfo> stages;
  stages.push_back({.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                    .stage = VK_SHADER_STAGE_VERTEX_BIT,
                    .module = descriptor.vertex.module->impl()->module,
                    .pName = vertex_entry.c_str()});
  if (descriptor.fragment) {
    stages.push_back({.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO,
                      .stage = VK_SHADER_STAGE_FRAGMENT_BIT,
                      .module = descriptor.fragment->module->impl()->module,
                      .pName = fragment_entry.c_str()});
  }
  VkPipelineVertexInputStateCreateInfo vertex_input{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO,
      .vertexBindingDescriptionCount = static_cast<std::uint32_t>(bindings.size()),
      .pVertexBindingDescriptions = bindings.data(),
      .vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size()),
      .pVertexAttributeDescriptions = attributes.data()};
  VkPipelineInputAssemblyStateCreateInfo input_assembly{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO,
      .topology = vk_topology(descriptor.primitive.topology)};
  // One viewport and one scissor are declared with no pointers, since both are dynamic states
  // below and must be set before drawing.
  VkPipelineViewportStateCreateInfo viewport{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO,
      .viewportCount = 1,
      .scissorCount = 1};
  VkCullModeFlags cull = descriptor.primitive.cull_mode == CullMode::Front  ? VK_CULL_MODE_FRONT_BIT
                         : descriptor.primitive.cull_mode == CullMode::Back ? VK_CULL_MODE_BACK_BIT
                                                                            : VK_CULL_MODE_NONE;
  // Windings are judged in framebuffer coordinates, which the flipped viewport
  // makes the same as WebGPU's, so the two map one to one.
  VkPipelineRasterizationStateCreateInfo raster{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO,
      .polygonMode = VK_POLYGON_MODE_FILL,
      .cullMode = cull,
      .frontFace = descriptor.primitive.front_face == FrontFace::Ccw
                       ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                       : VK_FRONT_FACE_CLOCKWISE,
      .lineWidth = 1.0f};
  VkPipelineMultisampleStateCreateInfo multisample{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO,
      .rasterizationSamples = VK_SAMPLE_COUNT_1_BIT};
  // The attachment count equals the color format count below, since both come from the same target
  // loop.
  VkPipelineColorBlendStateCreateInfo blend{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO,
      .attachmentCount = static_cast<std::uint32_t>(blends.size()),
      .pAttachments = blends.data()};
  VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo dynamic{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO,
      .dynamicStateCount = 2,
      .pDynamicStates = dynamic_states};
  // Chained through pNext, this gives the attachment formats in place of a render pass, so
  // renderPass stays null.
  VkPipelineRenderingCreateInfo rendering{
      .sType = VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO,
      .colorAttachmentCount = static_cast<std::uint32_t>(formats.size()),
      .pColorAttachmentFormats = formats.data()};
  VkGraphicsPipelineCreateInfo info{.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO,
                                    .pNext = &rendering,
                                    .stageCount = static_cast<std::uint32_t>(stages.size()),
                                    .pStages = stages.data(),
                                    .pVertexInputState = &vertex_input,
                                    .pInputAssemblyState = &input_assembly,
                                    .pViewportState = &viewport,
                                    .pRasterizationState = &raster,
                                    .pMultisampleState = &multisample,
                                    .pColorBlendState = &blend,
                                    .pDynamicState = &dynamic,
                                    .layout = impl->layout->layout};
  // No pipeline cache is used; each call compiles afresh.
  VkResult result = vkCreateGraphicsPipelines(core.device, VK_NULL_HANDLE, 1, &info, core.allocator,
                                              &impl->pipeline);
  if (result != VK_SUCCESS) {
    impl->pipeline = VK_NULL_HANDLE;
    return core::fail(vk_error("vkCreateGraphicsPipelines", result));
  }
  // The debug name takes the pipeline label, as the other create calls do for their objects.
  core.name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<std::uint64_t>(impl->pipeline), label);
  return RenderPipeline(std::move(impl));
}

}  // namespace plotforge::graphics::gpu
