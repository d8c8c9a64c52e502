/*
 * Builds the textures the pipelines sample and fills them from CPU bytes. create_texture returns a
 * TextureRecord holding the texture, its view, an optional sampler and the size, format and origin
 * that write_texture later reads to lay out its upload, so a record must come from create_texture
 * before it is written.
 */
#include "pipelines/texture.hpp"

namespace plotforge::graphics {

GraphicsError gpu_failure(const gpu::Error& error) {
  return GraphicsError::graphics(gpu::to_string(error));
}

core::Expected<TextureRecord, GraphicsError> create_texture(
    gpu::Device& device, std::string_view label, std::uint32_t width, std::uint32_t height,
    gpu::TextureFormat format, std::optional<gpu::FilterMode> filter) {
  // CopyDst lets write_texture fill the texture; TextureBinding lets shaders sample it.
  auto texture = device.create_texture(
      {.label = "Texture: " + std::string(label),
       .size = {width, height, 1},
       .format = format,
       .usage = gpu::texture_usage::CopyDst | gpu::texture_usage::TextureBinding,
       .view_formats = {format}});
  if (!texture) return core::fail(gpu_failure(texture.error()));
  gpu::TextureView view = texture->create_view();
  std::optional<gpu::Sampler> sampler;
  // With no filter the record carries no sampler; otherwise one filter serves magnification,
  // minification and mipmaps.
  if (filter) {
    auto made = device.create_sampler({.label = std::string(label),
                                       .mag_filter = *filter,
                                       .min_filter = *filter,
                                       .mipmap_filter = *filter,
                                       .lod_min_clamp = 0.0f,
                                       .lod_max_clamp = 32.0f,
                                       .anisotropy_clamp = 1});
    if (!made) return core::fail(gpu_failure(made.error()));
    sampler = std::move(*made);
  }
  // The zero origin stored here is where write_texture places its single whole-texture write.
  return TextureRecord{
      std::move(*texture), std::move(view), std::move(sampler), width, height, format, {0, 0, 0}};
}

core::Expected<void, GraphicsError> write_texture(const TextureRecord& record, gpu::Queue& queue,
                                                  std::span<const std::uint8_t> bytes) {
  // Rows are packed with no padding: a width of 16 in a four-byte-texel format gives 64 bytes per
  // row.
  auto written =
      queue.write_texture({.texture = &record.texture, .origin = record.origin}, bytes,
                          {.offset = 0,
                           .bytes_per_row = record.width * gpu::bytes_per_texel(record.format),
                           .rows_per_image = record.height},
                          {record.width, record.height, 1});
  if (!written) return core::fail(gpu_failure(written.error()));
  return {};
}

}  // namespace plotforge::graphics
