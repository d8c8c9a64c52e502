/*
 * Exercises the canvas on the test GPU: padded sizes and pixel-exact read-back of cleared,
 * untouched and drawn canvases, row orientation, unpadding of a hand-made mapping, the size limit
 * and the projection matrix.
 */
#include "graphics/canvas.hpp"

#include <gtest/gtest.h>

#include "gpu/test_device.hpp"
#include "gpu/test_solid.hpp"

namespace plotforge::graphics {
namespace {

using gpu::testing::GpuTest;

// Gives each test the device() and queue() of GpuTest.
class CanvasTest : public GpuTest {};

// Clears the canvas to a colour with one pass and reads it back.
core::Expected<std::vector<std::uint8_t>, GraphicsError> clear_and_read(gpu::Device& device,
                                                                        gpu::Queue& queue,
                                                                        const Canvas& canvas,
                                                                        gpu::Color colour) {
  // The clear pass is only recorded here; read_back appends the copy and submits both.
  auto encoder = device.create_command_encoder({.label = "Command Encoder"});
  encoder
      .begin_render_pass({.label = "Render Pass: Clear",
                          .color_attachments = {{.view = &canvas.view,
                                                 .load_op = gpu::LoadOp::Clear,
                                                 .clear_value = colour}}})
      .end();
  return read_back(canvas, device, queue, std::move(encoder));
}

TEST_F(CanvasTest, ClearedCanvasReadsBackPixelForPixelWithoutPadding) {
  struct Case {
    std::uint32_t width, height, padded;
  };
  // Width 1 pads each 4-byte row to 256; 64 needs no padding; 65 pads 260 to 512.
  for (Case c : {Case{1, 3, 256}, Case{64, 2, 256}, Case{65, 5, 512}, Case{300, 7, 1280}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto canvas = create_canvas(device(), c.width, c.height);
    ASSERT_TRUE(canvas) << to_string(canvas.error());
    EXPECT_EQ(canvas->padded_bytes_per_row, c.padded);
    EXPECT_EQ(canvas->unpadded_bytes_per_row, c.width * 4);
    EXPECT_EQ(canvas->output_buffer.size(), std::uint64_t{c.padded} * c.height);
    EXPECT_EQ(canvas->texture.label(), "Canvas Texture Descriptor");
    EXPECT_EQ(canvas->output_buffer.label(), "Output Buffer Descriptor");
    // The test expects green 0.5, that is 0.5 x 255 = 127.5, to come back as 128.
    auto pixels = clear_and_read(device(), queue(), *canvas, {1.0, 0.5, 0.0, 1.0});
    ASSERT_TRUE(pixels) << to_string(pixels.error());
    ASSERT_EQ(pixels->size(), std::size_t{c.width} * c.height * 4);
    // Every pixel must match, so any padding byte leaking into a row fails here.
    for (std::size_t i = 0; i < pixels->size(); i += 4) {
      ASSERT_EQ((*pixels)[i], 255) << i;
      ASSERT_EQ((*pixels)[i + 1], 128) << i;
      ASSERT_EQ((*pixels)[i + 2], 0) << i;
      ASSERT_EQ((*pixels)[i + 3], 255) << i;
    }
  }
}

TEST_F(CanvasTest, UntouchedCanvasReadsBackTransparent) {
  auto canvas = create_canvas(device(), 33, 9);
  ASSERT_TRUE(canvas);
  // An encoder with no passes, so the copy alone shows the texture starts as all zeros: 33 x 9 x 4
  // = 1188 bytes, each 132-byte row padded to 256.
  auto pixels = read_back(*canvas, device(), queue(), device().create_command_encoder());
  ASSERT_TRUE(pixels) << to_string(pixels.error());
  EXPECT_EQ(std::count(pixels->begin(), pixels->end(), 0), 33 * 9 * 4);
}

// Orientation: a red triangle over the top-left half of a 70x40 canvas
// cleared blue; its pixels must come back in the top rows and left columns.
TEST_F(CanvasTest, DrawnCanvasReadsBackTopRowFirstLeftToRight) {
  constexpr std::uint32_t kWidth = 70, kHeight = 40;
  auto solid = gpu::testing::make_solid_pipeline(device());
  ASSERT_TRUE(solid);
  auto canvas = create_canvas(device(), kWidth, kHeight);
  ASSERT_TRUE(canvas);
  auto encoder = device().create_command_encoder({.label = "Command Encoder"});
  encoder
      .begin_render_pass({.label = "Render Pass: Clear",
                          .color_attachments = {{.view = &canvas->view,
                                                 .load_op = gpu::LoadOp::Clear,
                                                 .clear_value = {0, 0, 1, 1}}}})
      .end();
  // The corners (0,0), (w,0) and (0,h) are pixel positions that ortho_projection maps to clip
  // space.
  float w = kWidth, h = kHeight;
  ASSERT_TRUE(gpu::testing::draw_solid(
      device(), queue(), *solid, encoder, canvas->view, ortho_projection(kWidth, kHeight),
      {{0, 0, 1, 0, 0, 1}, {w, 0, 1, 0, 0, 1}, {0, h, 1, 0, 0, 1}}));
  auto pixels = read_back(*canvas, device(), queue(), std::move(encoder));
  ASSERT_TRUE(pixels) << to_string(pixels.error());
  ASSERT_EQ(pixels->size(), kWidth * kHeight * 4);
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      const std::uint8_t* p = pixels->data() + (y * kWidth + x) * 4;
      // Pixel centres strictly inside the triangle x/w + y/h < 1; skip the diagonal.
      float edge = (x + 0.5f) / w + (y + 0.5f) / h;
      // Pixels whose centre lies within 0.03 of the edge are left out. E.g. x = 34, y = 19 gives
      // 34.5/70 + 19.5/40 ≈ 0.98 and is skipped, since the diagonal's edge pixels may go either
      // way.
      if (edge > 0.97f && edge < 1.03f) continue;
      bool red = edge < 1.0f;
      ASSERT_EQ(p[0], red ? 255 : 0) << x << "," << y;
      ASSERT_EQ(p[1], 0) << x << "," << y;
      ASSERT_EQ(p[2], red ? 0 : 255) << x << "," << y;
      ASSERT_EQ(p[3], 255) << x << "," << y;
    }
  }
}

TEST(UnpadRows, KeepsRowOrderAndDropsThePaddingOfEachRow) {
  // Only the row sizes come from the canvas here; the mapped bytes are built by hand, with 0xEE
  // marking padding that must not reach the result.
  auto device = gpu::testing::null_device();
  auto canvas = create_canvas(device.device, 2, 3);
  ASSERT_TRUE(canvas);
  std::vector<std::uint8_t> mapped(256 * 3, 0xEE);
  for (int row = 0; row < 3; ++row) {
    // Byte b of row r holds r*16 + b, so a wrong row order or stride shows up as a wrong value.
    for (int b = 0; b < 8; ++b) mapped[row * 256 + b] = static_cast<std::uint8_t>(row * 16 + b);
  }
  auto pixels = unpad_rows(mapped, *canvas);
  ASSERT_EQ(pixels.size(), 24u);
  for (int row = 0; row < 3; ++row) {
    for (int b = 0; b < 8; ++b) EXPECT_EQ(pixels[row * 8 + b], row * 16 + b);
  }
}

TEST_F(CanvasTest, SizeCheckAcceptsTheLimitAndRefusesBeyondIt) {
  struct Case {
    std::uint32_t width, height;
    bool ok;
  };
  // The test device's limit is 8192; both sides are checked, and zero on either side is refused.
  for (Case c : {Case{8192, 8192, true}, Case{8193, 1, false}, Case{1, 8193, false},
                 Case{0, 300, false}, Case{300, 0, false}, Case{1, 1, true}}) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    auto checked = check_texture_dimensions(device(), c.width, c.height);
    EXPECT_EQ(bool(checked), c.ok);
    if (!checked) {
      EXPECT_EQ(checked.error(),
                GraphicsError::graphics(
                    "Gfx Error: Invalid Texture Dimensions: " + std::to_string(c.width) + "x" +
                    std::to_string(c.height) + ". Must be greater than 0 and less than 8192x8192"));
      // create_canvas refuses the same sizes before allocating anything.
      EXPECT_FALSE(create_canvas(device(), c.width, c.height));
    }
  }
  // to_string puts the "Graphics Error: " prefix of the kind before the message.
  EXPECT_EQ(to_string(check_texture_dimensions(device(), 0, 300).error()),
            "Graphics Error: Gfx Error: Invalid Texture Dimensions: 0x300. Must be greater than 0 "
            "and less than 8192x8192");
}

TEST_F(CanvasTest, LargestCanvasIsCreated) {
  auto canvas = create_canvas(device(), 8192, 8192);
  ASSERT_TRUE(canvas) << to_string(canvas.error());
  // 8192 px x 4 bytes = 32768 bytes per row, already a multiple of 256, so there is no padding.
  // That gives 32768 x 8192 = 2^28 bytes, equal to the max_buffer_size the backend test expects.
  EXPECT_EQ(canvas->output_buffer.size(), 32768ull * 8192);
}

TEST(OrthoProjection, MapsCanvasCornersToClipSpace) {
  auto m = ortho_projection(200, 100);
  auto apply = [&](float x, float y) {
    return std::array<float, 2>{m[0] * x + m[4] * y + m[12], m[1] * x + m[5] * y + m[13]};
  };
  EXPECT_EQ(apply(0, 0), (std::array<float, 2>{-1, 1}));
  EXPECT_EQ(apply(200, 100), (std::array<float, 2>{1, -1}));
  // (100,25) maps to (2/200 x 100 - 1, -2/100 x 25 + 1) = (0, 0.5).
  EXPECT_EQ(apply(100, 25), (std::array<float, 2>{0, 0.5f}));
}

}  // namespace
}  // namespace plotforge::graphics
