/*
 * Owns the render target of one graph image and its read-back. create_canvas checks the size, then
 * makes an RGBA texture and a mappable output buffer whose rows are padded to
 * padded_bytes_per_row. read_back appends the texture-to-buffer copy to the caller's encoder,
 * submits it, waits on the device for the mapping and strips the padding from each row.
 * ortho_projection maps canvas pixel coordinates to clip space.
 */
#include "graphics/canvas.hpp"

#include <cstring>
#include <optional>
#include <string>

#include "graphics/backend.hpp"

namespace plotforge::graphics {
namespace {

// GPU failures outside the mapping become Graphics errors carrying the GPU layer's text.
GraphicsError from_gpu(const gpu::Error& error) {
  return GraphicsError::graphics(gpu::to_string(error));
}

// The mapping's completion: hands its result over to the waiting read-back.
using MapSlot = std::shared_ptr<std::optional<gpu::Expected<void>>>;

// An empty slot after the poll means this was never called.
void on_buffer_mapped(const MapSlot& sender, gpu::Expected<void> result) {
  sender->emplace(std::move(result));
}

}  // namespace

core::Expected<void, GraphicsError> check_texture_dimensions(const gpu::Device& device,
                                                             std::uint32_t width,
                                                             std::uint32_t height) {
  return check_texture_dimensions(device.limits().max_texture_dimension_2d, width, height);
}

core::Expected<void, GraphicsError> check_texture_dimensions(std::uint32_t limit,
                                                             std::uint32_t width,
                                                             std::uint32_t height) {
  // The limit itself passes: at a limit of 8192, 8192x8192 is accepted, while 8193x1 and 0x300 are
  // refused.
  if (width > 0 && height > 0 && std::max(width, height) <= limit) return {};
  return core::fail(GraphicsError::graphics(
      "Gfx Error: Invalid Texture Dimensions: " + std::to_string(width) + "x" +
      std::to_string(height) + ". Must be greater than 0 and less than " + std::to_string(limit) +
      "x" + std::to_string(limit)));
}

core::Expected<void, GraphicsError> check_texture_dimensions(const Backend& backend,
                                                             std::uint32_t width,
                                                             std::uint32_t height) {
  return check_texture_dimensions(backend.device, width, height);
}

core::Expected<Canvas, GraphicsError> create_canvas(gpu::Device& device, std::uint32_t width,
                                                    std::uint32_t height) {
  // Sizes the check refuses never reach the allocator (and cannot overflow the
  // buffer size computed here).
  if (auto ok = check_texture_dimensions(device, width, height); !ok) return core::fail(ok.error());
  // Rows are rounded up to multiples of 256 bytes; for example, a 65 px row of 260 bytes takes
  // 512.
  std::uint32_t padded = padded_bytes_per_row(width);
  auto buffer =
      device.create_buffer({.label = "Output Buffer Descriptor",
                            .size = std::uint64_t{padded} * height,
                            .usage = gpu::buffer_usage::CopyDst | gpu::buffer_usage::MapRead});
  if (!buffer) return core::fail(from_gpu(buffer.error()));
  auto texture = device.create_texture(
      {.label = "Canvas Texture Descriptor",
       .size = {width, height, 1},
       .format = gpu::TextureFormat::Rgba8Unorm,
       .usage = gpu::texture_usage::RenderAttachment | gpu::texture_usage::CopySrc,
       .view_formats = {gpu::TextureFormat::Rgba8Unorm}});
  if (!texture) return core::fail(from_gpu(texture.error()));
  gpu::TextureView view = texture->create_view();
  // The last two fields are the padded stride of the buffer and the 4-bytes-per-pixel stride of
  // the returned pixels.
  return Canvas{
      std::move(*texture), std::move(view), std::move(*buffer), width, height, padded, width * 4};
}

void copy_canvas_to_buffer(const Canvas& canvas, gpu::CommandEncoder& encoder) {
  // Copies the whole texture as one layer, so rows_per_image is the height.
  encoder.copy_texture_to_buffer({.texture = &canvas.texture, .origin = {0, 0, 0}},
                                 {.buffer = &canvas.output_buffer,
                                  .layout = {.offset = 0,
                                             .bytes_per_row = canvas.padded_bytes_per_row,
                                             .rows_per_image = canvas.height}},
                                 {canvas.width, canvas.height, 1});
}

std::array<float, 16> ortho_projection(std::uint32_t width, std::uint32_t height) {
  float w = static_cast<float>(width);
  float h = static_cast<float>(height);
  // Column-major: x is scaled by 2/w and shifted by -1, y by -2/h and +1. So (0,0) becomes (-1,1)
  // and (w,h) becomes (1,-1), keeping y growing downward like the read-back rows.
  return {2.0f / w, 0.0f,      0.0f, 0.0f,  //
          0.0f,     -2.0f / h, 0.0f, 0.0f,  //
          0.0f,     0.0f,      1.0f, 0.0f,  //
          -1.0f,    1.0f,      0.0f, 1.0f};
}

core::Expected<std::vector<std::uint8_t>, GraphicsError> read_back(const Canvas& canvas,
                                                                   gpu::Device& device,
                                                                   gpu::Queue& queue,
                                                                   gpu::CommandEncoder encoder) {
  // The encoder is consumed: the copy goes after whatever passes the caller recorded, so it
  // captures their result.
  copy_canvas_to_buffer(canvas, encoder);
  auto commands = encoder.finish();
  if (!commands) return core::fail(from_gpu(commands.error()));
  if (auto submitted = queue.submit(std::move(*commands)); !submitted) {
    return core::fail(from_gpu(submitted.error()));
  }
  // The callback may outlive this frame if the buffer does; it owns its slot.
  auto slot = std::make_shared<std::optional<gpu::Expected<void>>>();
  gpu::Buffer buffer = canvas.output_buffer;
  buffer.map_async(gpu::MapMode::Read, [sender = slot](gpu::Expected<void> result) {
    on_buffer_mapped(sender, std::move(result));
  });
  // Blocks until the submitted work and the mapping settle; if the callback ran, the slot is
  // filled by now.
  device.poll(gpu::Maintain::Wait);
  if (!slot->has_value()) {
    buffer.unmap();  // aborts the pending mapping
    return core::fail(GraphicsError::async("Channel failed to receive data"));
  }
  // A mapping that completed with an error is also an Async error, carrying the GPU layer's text.
  if (!**slot) return core::fail(GraphicsError::async(gpu::to_string((*slot)->error())));
  // Rows are copied out before unmap, while the mapped range can still be read.
  std::vector<std::uint8_t> pixels = unpad_rows(buffer.get_mapped_range(), canvas);
  buffer.unmap();
  return pixels;
}

std::vector<std::uint8_t> unpad_rows(std::span<const std::uint8_t> mapped, const Canvas& canvas) {
  std::vector<std::uint8_t> pixels;
  // The result always has the full unpadded size, and rows the mapping lacks stay zero. E.g. for
  // 2x3 at a 256-byte stride, row y comes from bytes y*256 to y*256+7.
  pixels.resize(std::size_t{canvas.unpadded_bytes_per_row} * canvas.height);
  std::size_t rows =
      canvas.padded_bytes_per_row == 0 ? 0 : mapped.size() / canvas.padded_bytes_per_row;
  rows = std::min<std::size_t>(rows, canvas.height);
  for (std::size_t y = 0; y < rows; ++y) {
    std::memcpy(pixels.data() + y * canvas.unpadded_bytes_per_row,
                mapped.data() + y * canvas.padded_bytes_per_row, canvas.unpadded_bytes_per_row);
  }
  return pixels;
}

}  // namespace plotforge::graphics
