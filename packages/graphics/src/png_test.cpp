#include "graphics/png.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <cstring>

namespace plotforge::graphics {
namespace {

std::vector<std::uint8_t> decode(const std::vector<std::uint8_t>& encoded, std::uint32_t w,
                                 std::uint32_t h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  EXPECT_TRUE(png_image_begin_read_from_memory(&image, encoded.data(), encoded.size()));
  EXPECT_EQ(image.width, w);
  EXPECT_EQ(image.height, h);
  image.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> decoded(PNG_IMAGE_SIZE(image));
  EXPECT_TRUE(png_image_finish_read(&image, nullptr, decoded.data(), 0, nullptr)) << image.message;
  return decoded;
}

// Large images are filtered and deflated in strips on several threads; the
// joined stream must decode to the same pixels (flat areas, gradients and
// noise pick different row filters).
TEST(EncodePng, RoundTripsLargeImagesInStrips) {
  const std::uint32_t w = 700, h = 403;
  std::vector<std::uint8_t> pixels(std::size_t{w} * h * 4, 255);
  std::uint32_t noise = 1;
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = pixels.data() + (std::size_t{y} * w + x) * 4;
      if (y < 20) {
        std::memset(p, 0, 4);  // transparent rows repeat too
      } else if (y > 100 && y < 250) {
        p[0] = static_cast<std::uint8_t>(x);
        p[1] = static_cast<std::uint8_t>(y * 3);
      } else if (y >= 250) {
        noise = noise * 1664525u + 1013904223u;
        p[0] = static_cast<std::uint8_t>(noise >> 24);
        p[3] = static_cast<std::uint8_t>(noise >> 16);
      }
    }
  }
  auto encoded = encode_png(pixels, w, h);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
  EXPECT_EQ(decode(*encoded, w, h), pixels);
  EXPECT_LT(encoded->size(), pixels.size() / 2);
}

TEST(EncodePng, RoundTripsRgba) {
  const std::uint32_t w = 5, h = 3;
  std::vector<std::uint8_t> pixels(w * h * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  auto encoded = encode_png(pixels, w, h);
  ASSERT_TRUE(encoded.has_value()) << encoded.error().message;
  EXPECT_EQ(decode(*encoded, w, h), pixels);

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
