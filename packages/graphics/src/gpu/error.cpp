/*
 * Turns error kinds and Vulkan results into the library's Error values and their text, and maps
 * texture and vertex formats to byte sizes and Vulkan formats. kind_name supplies the label that
 * to_string puts before the message, and vk_error folds a failing VkResult into one of three kinds
 * while keeping the call name and numeric code in the message. Each switch returns from its cases;
 * a value that matches no case falls through to "Unknown", 0 or VK_FORMAT_UNDEFINED after the
 * switch.
 */
#include "graphics/gpu/error.hpp"

#include <vulkan/vulkan.h>

#include "gpu/internal.hpp"

namespace plotforge::graphics::gpu {

// Returns a literal for each listed kind, so the view stays valid for any lifetime; an
// out-of-range enum value falls through to "Unknown".
std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::NoAdapter:
      return "NoAdapter";
    case ErrorKind::DeviceUnsupported:
      return "DeviceUnsupported";
    case ErrorKind::OutOfMemory:
      return "OutOfMemory";
    case ErrorKind::DeviceLost:
      return "DeviceLost";
    case ErrorKind::Internal:
      return "Internal";
    case ErrorKind::ZeroSize:
      return "ZeroSize";
    case ErrorKind::LimitExceeded:
      return "LimitExceeded";
    case ErrorKind::MissingUsage:
      return "MissingUsage";
    case ErrorKind::InvalidUsage:
      return "InvalidUsage";
    case ErrorKind::InvalidShader:
      return "InvalidShader";
    case ErrorKind::InvalidEntryPoint:
      return "InvalidEntryPoint";
    case ErrorKind::BindingMismatch:
      return "BindingMismatch";
    case ErrorKind::DuplicateBinding:
      return "DuplicateBinding";
    case ErrorKind::FormatMismatch:
      return "FormatMismatch";
    case ErrorKind::InvalidVertexLayout:
      return "InvalidVertexLayout";
    case ErrorKind::Unaligned:
      return "Unaligned";
    case ErrorKind::OutOfBounds:
      return "OutOfBounds";
    case ErrorKind::EncoderFinished:
      return "EncoderFinished";
    case ErrorKind::PassOpen:
      return "PassOpen";
    case ErrorKind::PipelineNotSet:
      return "PipelineNotSet";
    case ErrorKind::BindGroupNotSet:
      return "BindGroupNotSet";
    case ErrorKind::LayoutMismatch:
      return "LayoutMismatch";
    case ErrorKind::VertexBufferNotSet:
      return "VertexBufferNotSet";
    case ErrorKind::IndexBufferNotSet:
      return "IndexBufferNotSet";
    case ErrorKind::AttachmentInvalid:
      return "AttachmentInvalid";
    case ErrorKind::BufferMapped:
      return "BufferMapped";
    case ErrorKind::BufferNotMapped:
      return "BufferNotMapped";
    case ErrorKind::MapAborted:
      return "MapAborted";
  }
  return "Unknown";
}

// For example, {DeviceLost, "the device was lost at a queue submit"} becomes "DeviceLost: the
// device was lost at a queue submit".
std::string to_string(const Error& error) {
  std::string text(kind_name(error.kind));
  text += ": ";
  text += error.message;
  return text;
}

Error make_error(ErrorKind kind, std::string message) { return {kind, std::move(message)}; }

// The result is written as its integer, so vk_error("vkQueueSubmit", VK_ERROR_DEVICE_LOST) gives
// "vkQueueSubmit returned -4" with kind DeviceLost. Pool exhaustion, fragmentation and too many
// objects count as OutOfMemory too. Every other code, including a non-error one, becomes Internal.
Error vk_error(const char* call, VkResult result) {
  std::string message = std::string(call) + " returned " + std::to_string(static_cast<int>(result));
  switch (result) {
    case VK_ERROR_OUT_OF_HOST_MEMORY:
    case VK_ERROR_OUT_OF_DEVICE_MEMORY:
    case VK_ERROR_OUT_OF_POOL_MEMORY:
    case VK_ERROR_FRAGMENTED_POOL:
    case VK_ERROR_TOO_MANY_OBJECTS:
      return {ErrorKind::OutOfMemory, std::move(message)};
    case VK_ERROR_DEVICE_LOST:
      return {ErrorKind::DeviceLost, std::move(message)};
    default:
      return {ErrorKind::Internal, std::move(message)};
  }
}

// Undefined has no texel size and yields 0, as does any value no case matches.
std::uint32_t bytes_per_texel(TextureFormat format) {
  switch (format) {
    case TextureFormat::Undefined:
      return 0;
    case TextureFormat::R8Unorm:
      return 1;
    case TextureFormat::R32Uint:
      return 4;
    case TextureFormat::Rgba8Unorm:
      return 4;
  }
  return 0;
}

// Size is the component count times 4 bytes, for both the float and the uint formats; for example,
// Float32x3 is 3 × 4 = 12.
std::uint32_t vertex_format_size(VertexFormat format) {
  switch (format) {
    case VertexFormat::Float32:
      return 4;
    case VertexFormat::Float32x2:
      return 8;
    case VertexFormat::Float32x3:
      return 12;
    case VertexFormat::Float32x4:
      return 16;
    case VertexFormat::Uint32:
      return 4;
    case VertexFormat::Uint32x2:
      return 8;
    case VertexFormat::Uint32x4:
      return 16;
  }
  return 0;
}

// Rgba8Unorm maps to the four-channel 8-bit normalized Vulkan format. Undefined stays undefined.
VkFormat vk_format(TextureFormat format) {
  switch (format) {
    case TextureFormat::Undefined:
      return VK_FORMAT_UNDEFINED;
    case TextureFormat::R8Unorm:
      return VK_FORMAT_R8_UNORM;
    case TextureFormat::R32Uint:
      return VK_FORMAT_R32_UINT;
    case TextureFormat::Rgba8Unorm:
      return VK_FORMAT_R8G8B8A8_UNORM;
  }
  return VK_FORMAT_UNDEFINED;
}

}  // namespace plotforge::graphics::gpu
