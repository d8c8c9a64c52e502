// Textures the plot and glyph pipelines sample, made and written one way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <core/expected.hpp>

#include "graphics/error.hpp"
#include "graphics/gpu/gpu.hpp"

namespace plotforge::graphics {

struct TextureRecord {
  gpu::Texture texture;
  gpu::TextureView view;
  std::optional<gpu::Sampler> sampler;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  gpu::TextureFormat format = gpu::TextureFormat::Undefined;
  gpu::Origin3d origin{};
};

// A GPU layer failure as the renderer reports it.
[[nodiscard]] GraphicsError gpu_failure(const gpu::Error& error);

// A texture "Texture: " + label of that size and format, usable as a copy
// destination and for binding, with its default view and, when `filter` is
// given, a clamp-to-edge sampler with that filter. Errors: Graphics with the
// GPU layer's text (a side of 0 or beyond the device limit, out of memory).
[[nodiscard]] core::Expected<TextureRecord, GraphicsError> create_texture(
    gpu::Device& device, std::string_view label, std::uint32_t width, std::uint32_t height,
    gpu::TextureFormat format, std::optional<gpu::FilterMode> filter);

// Writes the whole texture from `bytes` (rows of width texels) at the next submit.
[[nodiscard]] core::Expected<void, GraphicsError> write_texture(
    const TextureRecord& record, gpu::Queue& queue, std::span<const std::uint8_t> bytes);

// The bytes of a trivially copyable value or a span of them.
template <class T>
std::span<const std::uint8_t> as_bytes(const T& value) {
  return {reinterpret_cast<const std::uint8_t*>(&value), sizeof(T)};
}
template <class T>
std::span<const std::uint8_t> span_bytes(std::span<const T> values) {
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size_bytes()};
}

}  // namespace plotforge::graphics
