// Plain values and descriptors of the GPU layer. In every descriptor a field
// left at zero (or empty) takes the default named beside it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plotforge::graphics::gpu {

class Buffer;
class Texture;
class TextureView;
class Sampler;
class ShaderModule;
class BindGroupLayout;
class PipelineLayout;
class HostAllocationCount;  // graphics/gpu/instrumentation.hpp
class FaultInjection;

// Backend bits of an instance. Only Vulkan runs here; Null is a device that
// validates everything and executes nothing (buffers keep what is written to
// them), for tests of the layers above without a GPU.
namespace backend_bit {
inline constexpr std::uint32_t Null = 1u << 0;
inline constexpr std::uint32_t Vulkan = 1u << 1;
inline constexpr std::uint32_t Metal = 1u << 2;
inline constexpr std::uint32_t Dx12 = 1u << 3;
inline constexpr std::uint32_t Dx11 = 1u << 4;
inline constexpr std::uint32_t Gl = 1u << 5;
inline constexpr std::uint32_t BrowserWebGpu = 1u << 6;
}  // namespace backend_bit

// The WebGPU default limits, which a device gets unless it asks for others.
struct Limits {
  std::uint32_t max_texture_dimension_2d = 8192;
  std::uint64_t max_buffer_size = 1ull << 28;
  std::uint32_t max_bind_groups = 4;
  std::uint32_t max_bindings_per_bind_group = 1000;
  std::uint32_t max_uniform_buffer_binding_size = 65536;
  std::uint32_t max_storage_buffer_binding_size = 1u << 27;
  std::uint32_t min_uniform_buffer_offset_alignment = 256;
  std::uint32_t min_storage_buffer_offset_alignment = 256;
  std::uint32_t max_vertex_buffers = 8;
  std::uint32_t max_vertex_attributes = 16;
  std::uint32_t max_vertex_buffer_array_stride = 2048;
  std::uint32_t max_color_attachments = 8;
};

// Row pitch alignment of texture-to-buffer copies.
inline constexpr std::uint32_t kCopyBytesPerRowAlignment = 256;
// Size and offset alignment of queue buffer writes and buffer copies.
inline constexpr std::uint64_t kCopyBufferAlignment = 4;

struct InstanceDescriptor {
  std::uint32_t backends = 0;  // 0: every backend bit except Null
  // Turns on the Khronos validation layer when it is installed; each message it
  // reports goes to on_validation_message (stderr when that is empty).
  bool validation = false;
  std::function<void(std::string_view)> on_validation_message;
  // For tests (graphics/gpu/instrumentation.hpp), shared by the instance's devices.
  std::shared_ptr<HostAllocationCount> host_allocations;  // counts the driver's host memory
  std::shared_ptr<FaultInjection> faults;                 // faults injected into the queue
};

enum class PowerPreference { None, LowPower, HighPerformance };

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;  // only a CPU device
};

enum class DeviceType { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };

struct AdapterInfo {
  std::string name;
  DeviceType device_type = DeviceType::Other;
  std::uint32_t vendor = 0;
  std::uint32_t device = 0;
  std::uint32_t backend = 0;  // one backend_bit
};

struct DeviceDescriptor {
  std::string label;
  Limits required_limits{};  // a field of 0 keeps the default
};

namespace buffer_usage {
inline constexpr std::uint32_t MapRead = 1u << 0;
inline constexpr std::uint32_t MapWrite = 1u << 1;
inline constexpr std::uint32_t CopySrc = 1u << 2;
inline constexpr std::uint32_t CopyDst = 1u << 3;
inline constexpr std::uint32_t Index = 1u << 4;
inline constexpr std::uint32_t Vertex = 1u << 5;
inline constexpr std::uint32_t Uniform = 1u << 6;
inline constexpr std::uint32_t Storage = 1u << 7;
}  // namespace buffer_usage

struct BufferDescriptor {
  std::string label;
  std::uint64_t size = 0;
  std::uint32_t usage = 0;  // buffer_usage bits; required
  bool mapped_at_creation = false;
};

enum class MapMode { Read, Write };
enum class MapState { Unmapped, Pending, Mapped };

enum class TextureFormat {
  Undefined,   // required to be set
  R8Unorm,     // one 8-bit coverage value
  R32Uint,     // one 32-bit unsigned integer; not filterable
  Rgba8Unorm,  // four 8-bit channels, red first
};

// Bytes per texel of a format (0 for Undefined).
[[nodiscard]] std::uint32_t bytes_per_texel(TextureFormat format);

namespace texture_usage {
inline constexpr std::uint32_t CopySrc = 1u << 0;
inline constexpr std::uint32_t CopyDst = 1u << 1;
inline constexpr std::uint32_t TextureBinding = 1u << 2;
inline constexpr std::uint32_t RenderAttachment = 1u << 4;
}  // namespace texture_usage

struct Extent3d {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t depth_or_array_layers = 1;  // 0 reads as 1; only 1 is supported
};

struct Origin3d {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t z = 0;
};

// Two-dimensional, one mip level and one sample: the only kind this renderer
// draws with.
struct TextureDescriptor {
  std::string label;
  Extent3d size{};
  TextureFormat format = TextureFormat::Undefined;
  std::uint32_t usage = 0;                  // texture_usage bits; required
  std::vector<TextureFormat> view_formats;  // empty, or the texture's own format
};

struct TextureViewDescriptor {
  std::string label;
};

enum class AddressMode { ClampToEdge, Repeat, MirrorRepeat };
enum class FilterMode { Nearest, Linear };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::uint16_t anisotropy_clamp = 1;  // 0 reads as 1
};

// SPIR-V words, e.g. from pf_shaders (graphics/cmake/Shaders.cmake).
struct ShaderModuleDescriptor {
  std::string label;
  std::span<const std::uint32_t> spirv;
};

namespace shader_stage {
inline constexpr std::uint32_t Vertex = 1u << 0;
inline constexpr std::uint32_t Fragment = 1u << 1;
}  // namespace shader_stage

enum class BufferBindingType { Uniform, Storage, ReadOnlyStorage };

struct BufferBindingLayout {
  BufferBindingType type = BufferBindingType::Uniform;
  std::uint64_t min_binding_size = 0;  // 0: no minimum
  friend bool operator==(const BufferBindingLayout&, const BufferBindingLayout&) = default;
};

enum class SamplerBindingType { Filtering, NonFiltering };

struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::Filtering;
  friend bool operator==(const SamplerBindingLayout&, const SamplerBindingLayout&) = default;
};

enum class TextureSampleType { Float, UnfilterableFloat, Uint };

// Always a two-dimensional, single-sampled view.
struct TextureBindingLayout {
  TextureSampleType sample_type = TextureSampleType::Float;
  friend bool operator==(const TextureBindingLayout&, const TextureBindingLayout&) = default;
};

struct BindGroupLayoutEntry {
  std::uint32_t binding = 0;
  std::uint32_t visibility = 0;  // shader_stage bits; required
  std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout> type;
  friend bool operator==(const BindGroupLayoutEntry&, const BindGroupLayoutEntry&) = default;
};

struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

struct BufferBinding {
  const Buffer* buffer = nullptr;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;  // 0: the rest of the buffer
};

struct BindGroupEntry {
  std::uint32_t binding = 0;
  std::variant<BufferBinding, const Sampler*, const TextureView*> resource;
};

struct BindGroupDescriptor {
  std::string label;
  const BindGroupLayout* layout = nullptr;  // required
  std::vector<BindGroupEntry> entries;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<const BindGroupLayout*> bind_group_layouts;
};

enum class VertexFormat { Float32, Float32x2, Float32x3, Float32x4, Uint32, Uint32x2, Uint32x4 };

// Size in bytes of one attribute of the format.
[[nodiscard]] std::uint32_t vertex_format_size(VertexFormat format);

struct VertexAttribute {
  VertexFormat format = VertexFormat::Float32;
  std::uint64_t offset = 0;
  std::uint32_t shader_location = 0;
};

enum class VertexStepMode { Vertex, Instance };

struct VertexBufferLayout {
  std::uint64_t array_stride = 0;
  VertexStepMode step_mode = VertexStepMode::Vertex;
  std::vector<VertexAttribute> attributes;
};

struct VertexState {
  const ShaderModule* module = nullptr;  // required
  std::string entry_point;               // empty: "main"
  std::vector<VertexBufferLayout> buffers;
};

enum class PrimitiveTopology { TriangleList, TriangleStrip, LineList, LineStrip, PointList };
enum class FrontFace { Ccw, Cw };
enum class CullMode { None, Front, Back };

struct PrimitiveState {
  PrimitiveTopology topology = PrimitiveTopology::TriangleList;
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

enum class BlendFactor {
  Zero,
  One,
  Src,
  OneMinusSrc,
  SrcAlpha,
  OneMinusSrcAlpha,
  Dst,
  OneMinusDst,
  DstAlpha,
  OneMinusDstAlpha,
};
enum class BlendOperation { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};

struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
  // Straight alpha over: colour = src * src.a + dst * (1 - src.a),
  // alpha = src + dst * (1 - src.a).
  static BlendState alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  }
};

namespace color_write {
inline constexpr std::uint32_t Red = 1u << 0;
inline constexpr std::uint32_t Green = 1u << 1;
inline constexpr std::uint32_t Blue = 1u << 2;
inline constexpr std::uint32_t Alpha = 1u << 3;
inline constexpr std::uint32_t All = 0xF;
}  // namespace color_write

struct ColorTargetState {
  TextureFormat format = TextureFormat::Undefined;  // required
  std::optional<BlendState> blend;                  // none: replace
  std::uint32_t write_mask = color_write::All;
};

struct FragmentState {
  const ShaderModule* module = nullptr;  // required
  std::string entry_point;               // empty: "main"
  std::vector<ColorTargetState> targets;
};

// One sample, all sample bits, no alpha-to-coverage, no depth or stencil.
struct RenderPipelineDescriptor {
  std::string label;
  const PipelineLayout* layout = nullptr;  // required
  VertexState vertex;
  PrimitiveState primitive;
  std::optional<FragmentState> fragment;
};

struct CommandEncoderDescriptor {
  std::string label;
};

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};

enum class LoadOp { Load, Clear };
enum class StoreOp { Store, Discard };

struct RenderPassColorAttachment {
  const TextureView* view = nullptr;  // required
  LoadOp load_op = LoadOp::Load;
  Color clear_value{};
  StoreOp store_op = StoreOp::Store;
};

struct RenderPassDescriptor {
  std::string label;
  std::vector<RenderPassColorAttachment> color_attachments;
};

enum class IndexFormat { Uint16, Uint32 };

struct ImageCopyTexture {
  const Texture* texture = nullptr;
  Origin3d origin{};  // mip level 0, all aspects
};

struct TextureDataLayout {
  std::uint64_t offset = 0;
  std::uint32_t bytes_per_row = 0;   // 0: a single row (height 1)
  std::uint32_t rows_per_image = 0;  // 0: the copy's height
};

struct ImageCopyBuffer {
  const Buffer* buffer = nullptr;
  TextureDataLayout layout{};
};

enum class Maintain { Poll, Wait };

}  // namespace plotforge::graphics::gpu
