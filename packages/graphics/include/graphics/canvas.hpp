// The render target of one render and its read-back into tightly packed RGBA
// rows.
//
//   if (auto ok = check_texture_dimensions(backend, w, h); !ok) return fail(ok.error());
//   auto canvas = create_canvas(backend.device, w, h);
//   auto encoder = backend.device.create_command_encoder({.label = "Command Encoder"});
//   ... passes into canvas->view, each loading and storing ...
//   auto pixels = read_back(*canvas, backend.device, backend.queue, std::move(encoder));
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include <core/expected.hpp>

#include "graphics/error.hpp"
#include "graphics/gpu/gpu.hpp"

namespace plotforge::graphics {

struct Backend;

struct Canvas {
  gpu::Texture texture;       // Rgba8Unorm, render attachment and copy source, all zero
  gpu::TextureView view;      // every pass renders into it
  gpu::Buffer output_buffer;  // padded_bytes_per_row x height, copy destination, map read
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t padded_bytes_per_row = 0;    // width * 4 rounded up to a multiple of 256
  std::uint32_t unpadded_bytes_per_row = 0;  // width * 4
};

// width * 4 rounded up to the next multiple of 256.
[[nodiscard]] constexpr std::uint32_t padded_bytes_per_row(std::uint32_t width) {
  std::uint32_t unpadded = width * 4;
  return (unpadded + gpu::kCopyBytesPerRowAlignment - 1) / gpu::kCopyBytesPerRowAlignment *
         gpu::kCopyBytesPerRowAlignment;
}

// Succeeds when both sides are above 0 and neither exceeds the device's
// max_texture_dimension_2d. Error: Graphics("Gfx Error: Invalid Texture
// Dimensions: WxH. Must be greater than 0 and less than LxL").
[[nodiscard]] core::Expected<void, GraphicsError> check_texture_dimensions(
    const gpu::Device& device, std::uint32_t width, std::uint32_t height);
// The same against a known limit, for callers that check before they lock
// the backend.
[[nodiscard]] core::Expected<void, GraphicsError> check_texture_dimensions(std::uint32_t limit,
                                                                           std::uint32_t width,
                                                                           std::uint32_t height);
[[nodiscard]] core::Expected<void, GraphicsError> check_texture_dimensions(const Backend& backend,
                                                                           std::uint32_t width,
                                                                           std::uint32_t height);

// The read-back buffer ("Output Buffer Descriptor"), then the texture ("Canvas
// Texture Descriptor") and its view. Run check_texture_dimensions first.
// Errors: Graphics with the GPU layer's text (a size the check would refuse, or
// the device out of memory).
[[nodiscard]] core::Expected<Canvas, GraphicsError> create_canvas(gpu::Device& device,
                                                                  std::uint32_t width,
                                                                  std::uint32_t height);

// Records the copy of the whole texture into output_buffer at offset 0.
void copy_canvas_to_buffer(const Canvas& canvas, gpu::CommandEncoder& encoder);

// Canvas pixels (origin top-left, y down) to clip space, column-major:
// (x, y) -> (2x / w - 1, 1 - 2y / h).
[[nodiscard]] std::array<float, 16> ortho_projection(std::uint32_t width, std::uint32_t height);

// The last step of a render: copies the canvas into its buffer, finishes and
// submits the encoder, waits for the GPU and the mapping, and returns
// width * height * 4 bytes, rows top to bottom, RGBA straight alpha.
// Errors: Graphics with the GPU layer's text when the recorded commands are
// invalid or the submit fails; Async("Channel failed to receive data") when the
// mapping never reported; Async with the mapping error's text when it failed.
[[nodiscard]] core::Expected<std::vector<std::uint8_t>, GraphicsError> read_back(
    const Canvas& canvas, gpu::Device& device, gpu::Queue& queue, gpu::CommandEncoder encoder);

// The first unpadded_bytes_per_row bytes of each padded row of `mapped`.
[[nodiscard]] std::vector<std::uint8_t> unpad_rows(std::span<const std::uint8_t> mapped,
                                                   const Canvas& canvas);

}  // namespace plotforge::graphics
