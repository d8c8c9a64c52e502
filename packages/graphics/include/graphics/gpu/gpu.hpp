// The GPU layer: the WebGPU object model over Vulkan 1.3.
//
// What it gives that Vulkan leaves open:
//   - new buffers and textures read as zero;
//   - queue writes (write_buffer, write_texture) take effect at the next
//     submit, before the command buffers of that submit run, in call order;
//   - every object is a reference-counted handle, and whatever a submitted
//     command buffer uses stays alive until the GPU has finished with it, so a
//     handle may be dropped right after submit;
//   - the WebGPU default limits (a 2D texture side of 8192, a buffer of 2^28
//     bytes), checked with a named error (gpu/error.hpp) before any Vulkan call;
//   - the WebGPU coordinate conventions: clip-space y up, framebuffer and
//     texture origin top-left, fragment position in pixels from the top-left;
//   - object labels and render pass labels as Vulkan debug names and regions
//     when VK_EXT_debug_utils is present.
// What it does not do: surfaces, depth and stencil, mip levels, multisampling,
// compute, dynamic offsets. Everything runs on one queue.
//
// Use, in the order a renderer makes its calls:
//
//   auto instance = gpu::Instance::create({.backends = gpu::backend_bit::Vulkan});
//   auto adapter = instance.request_adapter({.power_preference = gpu::PowerPreference::LowPower});
//   if (!adapter) ...;                                     // no device: std::nullopt
//   auto dev = adapter->request_device({});                // Expected<DeviceAndQueue, Error>
//   gpu::Device& device = dev->device; gpu::Queue& queue = dev->queue;
//
//   // Shaders are GLSL, compiled at build time with pf_shaders(<target> SOURCES x.vert x.frag)
//   // from packages/graphics/cmake/Shaders.cmake; include <shaders/x_vert.hpp>.
//   auto vs = device.create_shader_module({.label = "Shader: X", .spirv = shaders::x_vert()});
//   auto bgl = device.create_bind_group_layout({.label = "...", .entries = {
//       {.binding = 0, .visibility = gpu::shader_stage::Vertex,
//        .type = gpu::BufferBindingLayout{.min_binding_size = 64}}}});
//   auto layout = device.create_pipeline_layout({.bind_group_layouts = {&*bgl}});
//   auto pipeline = device.create_render_pipeline({.layout = &*layout,
//       .vertex = {.module = &*vs, .buffers = {{.array_stride = 16, .attributes = {
//           {gpu::VertexFormat::Float32x2, 0, 0}, {gpu::VertexFormat::Float32x2, 8, 1}}}}},
//       .fragment = gpu::FragmentState{.module = &*fs, .targets = {{
//           .format = gpu::TextureFormat::Rgba8Unorm,
//           .blend = gpu::BlendState::alpha_blending()}}}});
//
//   auto ubo = device.create_buffer({.size = 64, .usage = Uniform | CopyDst});
//   auto vbo = device.create_buffer_init({.usage = Vertex}, bytes);  // holds the bytes at once
//   queue.write_buffer(*ubo, 0, bytes);                     // lands at the next submit
//   queue.write_texture({.texture = &tex}, bytes, {.bytes_per_row = w * 4}, {w, h});
//   auto group = device.create_bind_group({.layout = &*bgl, .entries = {
//       {0, gpu::BufferBinding{.buffer = &*ubo}}}});
//
//   auto encoder = device.create_command_encoder({.label = "Command Encoder"});
//   {
//     auto pass = encoder.begin_render_pass({.label = "Render Pass: X",
//         .color_attachments = {{.view = &view}}});           // Load / Store by default
//     pass.set_pipeline(*pipeline);
//     pass.set_bind_group(0, *group);
//     pass.set_vertex_buffer(0, *vbo);
//     pass.draw(6);
//     pass.end();                                             // or let it go out of scope
//   }
//   encoder.copy_texture_to_buffer({.texture = &tex}, {.buffer = &out,
//       .layout = {.bytes_per_row = padded}}, {w, h});
//   auto commands = encoder.finish();                         // first recording error, if any
//   queue.submit(std::move(*commands));
//   out.map_async(gpu::MapMode::Read, [](gpu::Expected<void> r) { ... });
//   device.poll(gpu::Maintain::Wait);                        // runs the callback
//   auto bytes = out.get_mapped_range(); ...; out.unmap();
//
// Recording calls on a render pass or an encoder return nothing: a misuse is
// kept as the encoder's first error, later calls are ignored, and finish()
// returns it. Creation calls and queue calls return Expected.
//
// Shader conventions (GLSL 450 for Vulkan): bind group N is `set = N`, entry
// binding B is `binding = B`; textures and samplers are separate
// (`texture2D` / `utexture2D` with `sampler`, or texelFetch with
// GL_EXT_samplerless_texture_functions). Write gl_Position in WebGPU clip space
// (y up, z in 0..1); the layer flips the viewport. gl_FragCoord is in pixels
// from the top-left corner.
//
// Threads: objects may be created from any thread; one encoder, one buffer
// mapping and one queue call at a time per object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <core/expected.hpp>

#include "graphics/gpu/error.hpp"
#include "graphics/gpu/types.hpp"

namespace plotforge::graphics::gpu {

template <class T>
using Expected = core::Expected<T, Error>;

struct InstanceImpl;
struct AdapterImpl;
struct DeviceImpl;
struct QueueImpl;
struct BufferImpl;
struct TextureImpl;
struct TextureViewImpl;
struct SamplerImpl;
struct ShaderModuleImpl;
struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct PipelineLayoutImpl;
struct RenderPipelineImpl;
struct CommandEncoderImpl;
struct CommandBufferImpl;

class Device;
class Queue;

class Buffer {
 public:
  [[nodiscard]] std::uint64_t size() const;
  [[nodiscard]] std::uint32_t usage() const;
  [[nodiscard]] const std::string& label() const;
  [[nodiscard]] MapState map_state() const;

  // Asks for the range [offset, offset + size) (size 0: to the end) to be
  // mapped once the GPU work submitted so far that uses the buffer is done. The
  // callback runs exactly once, inside Device::poll: with success, or with
  // MissingUsage (no MapRead / MapWrite for the mode), BufferMapped (already
  // mapped or pending), Unaligned (offset not a multiple of 8, size of 4),
  // OutOfBounds, MapAborted (unmap() or the buffer dropped first), or
  // DeviceLost (the device was lost or hung: the contents were never drawn).
  void map_async(MapMode mode, std::function<void(Expected<void>)> callback,
                 std::uint64_t offset = 0, std::uint64_t size = 0);
  // The mapped bytes; empty when the buffer is not mapped.
  [[nodiscard]] std::span<const std::uint8_t> get_mapped_range() const;
  // Writable mapped bytes (MapMode::Write or mapped_at_creation); empty otherwise.
  [[nodiscard]] std::span<std::uint8_t> get_mapped_range_mut();
  // Ends a mapping (or aborts a pending one); a no-op when unmapped.
  void unmap();

  explicit Buffer(std::shared_ptr<BufferImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<BufferImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<BufferImpl> impl_;
};

class TextureView {
 public:
  [[nodiscard]] const Texture& texture() const;
  [[nodiscard]] const std::string& label() const;

  explicit TextureView(std::shared_ptr<TextureViewImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<TextureViewImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<TextureViewImpl> impl_;
};

class Texture {
 public:
  [[nodiscard]] std::uint32_t width() const;
  [[nodiscard]] std::uint32_t height() const;
  [[nodiscard]] TextureFormat format() const;
  [[nodiscard]] std::uint32_t usage() const;
  [[nodiscard]] const std::string& label() const;
  // The default view: the whole texture in its own format.
  [[nodiscard]] TextureView create_view(const TextureViewDescriptor& descriptor = {}) const;

  explicit Texture(std::shared_ptr<TextureImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<TextureImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<TextureImpl> impl_;
};

#define PF_GPU_HANDLE(Name)                                                     \
  class Name {                                                                  \
   public:                                                                      \
    [[nodiscard]] const std::string& label() const;                             \
    explicit Name(std::shared_ptr<Name##Impl> impl) : impl_(std::move(impl)) {} \
    const std::shared_ptr<Name##Impl>& impl() const { return impl_; }           \
                                                                                \
   private:                                                                     \
    std::shared_ptr<Name##Impl> impl_;                                          \
  }
PF_GPU_HANDLE(Sampler);
PF_GPU_HANDLE(ShaderModule);
PF_GPU_HANDLE(BindGroupLayout);
PF_GPU_HANDLE(BindGroup);
PF_GPU_HANDLE(PipelineLayout);
PF_GPU_HANDLE(RenderPipeline);
PF_GPU_HANDLE(CommandBuffer);
#undef PF_GPU_HANDLE

class CommandEncoder;

// A render pass being recorded. end() closes it; so does destruction.
class RenderPass {
 public:
  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(std::uint32_t index, const BindGroup& group);
  // size 0: to the end of the buffer.
  void set_vertex_buffer(std::uint32_t slot, const Buffer& buffer, std::uint64_t offset = 0,
                         std::uint64_t size = 0);
  void set_index_buffer(const Buffer& buffer, IndexFormat format, std::uint64_t offset = 0,
                        std::uint64_t size = 0);
  void draw(std::uint32_t vertex_count, std::uint32_t instance_count = 1,
            std::uint32_t first_vertex = 0, std::uint32_t first_instance = 0);
  void draw_indexed(std::uint32_t index_count, std::uint32_t instance_count = 1,
                    std::uint32_t first_index = 0, std::int32_t base_vertex = 0,
                    std::uint32_t first_instance = 0);
  void end();

  RenderPass(RenderPass&& other) noexcept;
  RenderPass& operator=(RenderPass&&) = delete;
  RenderPass(const RenderPass&) = delete;
  ~RenderPass();

 private:
  friend class CommandEncoder;
  explicit RenderPass(std::shared_ptr<CommandEncoderImpl> encoder);
  std::shared_ptr<CommandEncoderImpl> encoder_;
};

class CommandEncoder {
 public:
  [[nodiscard]] RenderPass begin_render_pass(const RenderPassDescriptor& descriptor);
  void copy_buffer_to_buffer(const Buffer& source, std::uint64_t source_offset,
                             const Buffer& destination, std::uint64_t destination_offset,
                             std::uint64_t size);
  // Rows of bytes_per_row (a multiple of 256) from the texture's origin.
  void copy_texture_to_buffer(const ImageCopyTexture& source, const ImageCopyBuffer& destination,
                              Extent3d size);
  // The recorded commands, or the first recording error (then nothing is kept).
  [[nodiscard]] Expected<CommandBuffer> finish();
  [[nodiscard]] const std::string& label() const;

  explicit CommandEncoder(std::shared_ptr<CommandEncoderImpl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<CommandEncoderImpl> impl_;
};

class Queue {
 public:
  // Copies data into the buffer at the next submit. Errors: MissingUsage
  // (CopyDst), Unaligned (offset or size not a multiple of 4), OutOfBounds,
  // BufferMapped.
  [[nodiscard]] Expected<void> write_buffer(const Buffer& buffer, std::uint64_t offset,
                                            std::span<const std::uint8_t> data);
  // Copies data into a region of the texture at the next submit. Errors:
  // MissingUsage (CopyDst), OutOfBounds (region outside the texture, or data
  // shorter than the layout needs), Unaligned (bytes_per_row not a multiple of
  // the texel size or shorter than a row).
  [[nodiscard]] Expected<void> write_texture(const ImageCopyTexture& destination,
                                             std::span<const std::uint8_t> data,
                                             const TextureDataLayout& layout, Extent3d size);
  // Runs the pending queue writes, then the command buffers in order.
  // Errors: BufferMapped (a buffer in use is mapped or pending), EncoderFinished
  // (a command buffer submitted twice), DeviceLost (now or before, see
  // Device::is_lost), OutOfMemory, Internal.
  [[nodiscard]] Expected<void> submit(std::vector<CommandBuffer> command_buffers);
  [[nodiscard]] Expected<void> submit(CommandBuffer command_buffer);

  explicit Queue(std::shared_ptr<QueueImpl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<QueueImpl> impl_;
};

class Device {
 public:
  // The limits in force (the WebGPU defaults unless asked otherwise).
  [[nodiscard]] const Limits& limits() const;
  [[nodiscard]] const AdapterInfo& adapter_info() const;

  // Zero-filled. Errors: InvalidUsage, LimitExceeded (max_buffer_size),
  // Unaligned (mapped_at_creation with a size not a multiple of 4), OutOfMemory.
  [[nodiscard]] Expected<Buffer> create_buffer(const BufferDescriptor& descriptor);
  // A buffer of data.size() bytes (rounded up to 4) holding data; descriptor.size is ignored.
  [[nodiscard]] Expected<Buffer> create_buffer_init(const BufferDescriptor& descriptor,
                                                    std::span<const std::uint8_t> data);
  // Zero-filled (transparent black). Errors: ZeroSize, LimitExceeded
  // (max_texture_dimension_2d), InvalidUsage, FormatMismatch (Undefined
  // format, a view format other than the texture's), OutOfMemory.
  [[nodiscard]] Expected<Texture> create_texture(const TextureDescriptor& descriptor);
  [[nodiscard]] Expected<Sampler> create_sampler(const SamplerDescriptor& descriptor);
  [[nodiscard]] Expected<ShaderModule> create_shader_module(
      const ShaderModuleDescriptor& descriptor);
  [[nodiscard]] Expected<BindGroupLayout> create_bind_group_layout(
      const BindGroupLayoutDescriptor& descriptor);
  [[nodiscard]] Expected<BindGroup> create_bind_group(const BindGroupDescriptor& descriptor);
  [[nodiscard]] Expected<PipelineLayout> create_pipeline_layout(
      const PipelineLayoutDescriptor& descriptor);
  [[nodiscard]] Expected<RenderPipeline> create_render_pipeline(
      const RenderPipelineDescriptor& descriptor);
  [[nodiscard]] CommandEncoder create_command_encoder(
      const CommandEncoderDescriptor& descriptor = {});

  // Retires finished submissions and runs the callbacks of completed mappings.
  // Maintain::Wait first waits for everything submitted so far, except on a
  // lost device, whose work is only looked at. Returns true when no
  // submission is left in flight.
  bool poll(Maintain maintain);

  // Whether the driver lost the device, or a fence wait outlasted its bound
  // (30 s) so that the device counts as hung. A lost device refuses submits
  // with DeviceLost and fails pending mappings with it; it never comes back,
  // so its user makes a new one. Dropping it waits for nothing: work of a
  // hung device that has not finished is abandoned (leaked) with it.
  [[nodiscard]] bool is_lost() const;

  explicit Device(std::shared_ptr<DeviceImpl> impl) : impl_(std::move(impl)) {}
  const std::shared_ptr<DeviceImpl>& impl() const { return impl_; }

 private:
  std::shared_ptr<DeviceImpl> impl_;
};

struct DeviceAndQueue {
  Device device;
  Queue queue;
};

class Adapter {
 public:
  [[nodiscard]] const AdapterInfo& info() const;
  // The device's own limits (a device gets the defaults unless it asks for more).
  [[nodiscard]] const Limits& limits() const;
  // Errors: DeviceUnsupported (a required limit above the adapter's),
  // OutOfMemory, Internal.
  [[nodiscard]] Expected<DeviceAndQueue> request_device(const DeviceDescriptor& descriptor) const;

  explicit Adapter(std::shared_ptr<AdapterImpl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<AdapterImpl> impl_;
};

class Instance {
 public:
  // Never fails: an instance without a usable driver finds no adapter.
  static Instance create(const InstanceDescriptor& descriptor = {});
  // The best adapter for the options, or none. Every device type is offered,
  // CPU devices included; a device without Vulkan 1.3 dynamic rendering is not.
  [[nodiscard]] std::optional<Adapter> request_adapter(const RequestAdapterOptions& options) const;
  [[nodiscard]] std::vector<Adapter> enumerate_adapters() const;
  // Whether the validation layer is running (asked for and installed).
  [[nodiscard]] bool validation_enabled() const;

  explicit Instance(std::shared_ptr<InstanceImpl> impl) : impl_(std::move(impl)) {}

 private:
  std::shared_ptr<InstanceImpl> impl_;
};

}  // namespace plotforge::graphics::gpu
