#include "graphics/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

namespace plotforge::graphics {
namespace {

TEST(EncodePng, RoundTripsRgba) {
  const std::uint32_t w = 5, h = 3;
  std::vector<std::uint8_t> pixels(w * h * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  auto encoded = encode_png(pixels, w, h);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message;

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&image, encoded->data(), encoded->size()));
  EXPECT_EQ(image.width, w);
  EXPECT_EQ(image.height, h);
  EXPECT_EQ(image.format & PNG_FORMAT_FLAG_ALPHA, PNG_FORMAT_FLAG_ALPHA);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr));
  EXPECT_EQ(decoded, pixels);
  // Colour type 6 (RGBA), 8 bits, no interlacing, in the header chunk.
  EXPECT_EQ((*encoded)[24], 8);
  EXPECT_EQ((*encoded)[25], 6);
  EXPECT_EQ((*encoded)[28], 0);
}

TEST(EncodePng, RefusesSizesThatDoNotMatch) {
  std::vector<std::uint8_t> pixels(16);
  struct Case {
    std::uint32_t w, h;
  } cases[] = {{0, 4}, {4, 0}, {2, 3}, {3, 1}, {0x80000000u, 1}};
  for (const Case& c : cases) {
    EXPECT_FALSE(encode_png(pixels, c.w, c.h).has_value()) << c.w << "x" << c.h;
  }
  EXPECT_TRUE(encode_png(pixels, 2, 2).has_value());
}

}  // namespace
}  // namespace plotforge::graphics
