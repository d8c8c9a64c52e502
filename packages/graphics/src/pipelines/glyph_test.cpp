/*
 * Tests for to_instance and for GlyphPipeline on a null test device. builtin_brush() feeds the
 * files from load_fonts() to GlyphBrush in order, and label() makes a section in font 7 anchored
 * at (10, 10). The tests check how quad corners pair up and are clipped, that draw_glyphs grows
 * the brush cache and the texture to the suggested size, and that labels too large for the largest
 * cache give an error and leave the pipeline usable.
 */
#include "pipelines/glyph.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gpu/test_device.hpp"
#include "graphics/fonts.hpp"

namespace plotforge::graphics {
namespace {

GlyphBrush builtin_brush() {
  auto fonts = load_fonts();
  EXPECT_TRUE(fonts.has_value());
  std::vector<std::span<const std::uint8_t>> files;
  // Font ids follow the order of load_fonts(), so font 7 in label() is the eighth file.
  for (const Font& f : *fonts) files.push_back(f.data);
  auto brush = GlyphBrush::create(files);
  EXPECT_TRUE(brush.has_value());
  return std::move(*brush);
}

Section label(std::string text, float scale) {
  Section s;
  s.text = std::move(text);
  s.scale = scale;
  s.font = 7;
  s.x = 10;
  s.y = 10;
  return s;
}

TEST(GlyphInstanceOf, PairsCornersAndClipsToBounds) {
  GlyphQuad quad{{10, 20, 30, 60},
                 {0.1f, 0.2f, 0.3f, 0.6f},
                 {-INFINITY, -INFINITY, INFINITY, INFINITY},
                 {0, 0, 0, 1},
                 0.5f};
  // The bounds are unlimited here, so no clipping happens and the corners keep the quad's own
  // pixels and texture coordinates.
  GlyphInstance whole = to_instance(quad);
  EXPECT_EQ(whole.left_top[0], 10);
  EXPECT_EQ(whole.left_top[1], 60);  // min x with max y
  EXPECT_EQ(whole.left_top[2], 0.5f);
  EXPECT_EQ(whole.right_bottom[1], 20);
  EXPECT_FLOAT_EQ(whole.tex_left_top[1], 0.6f);  // travels with max y
  quad.bounds = {-INFINITY, -INFINITY, 20, INFINITY};
  GlyphInstance cut = to_instance(quad);
  // The quad spans x from 10 to 30, so a clip at 20 removes half the width and the texture's right
  // edge moves from 0.3 to 0.2.
  EXPECT_EQ(cut.right_bottom[0], 20);
  EXPECT_FLOAT_EQ(cut.tex_right_bottom[0], 0.2f);  // half the width cut, half the texture
}

class GlyphPipelineTest : public ::testing::Test {
 protected:
  gpu::DeviceAndQueue null_ = gpu::testing::null_device();
};

TEST_F(GlyphPipelineTest, CacheGrowsToTheSuggestedSize) {
  GlyphBrush brush = builtin_brush();
  auto pipeline = GlyphPipeline::create(null_.device, brush);
  ASSERT_TRUE(pipeline.has_value());
  // A new pipeline's texture matches the brush's starting cache side of 256.
  EXPECT_EQ(pipeline->cache_texture().width, 256u);
  EXPECT_EQ(pipeline->cache_texture().texture.label(), "Texture: Texture: Glyph");
  // At scale 300 the ten digits cannot fit in 256×256. draw_glyphs still succeeds with all ten
  // instances after growing the brush cache and its own texture to match.
  brush.queue(label("0123456789", 300));
  ASSERT_TRUE(pipeline->draw_glyphs(null_.device, null_.queue, brush).has_value());
  EXPECT_GT(brush.cache_width(), 256u);
  EXPECT_EQ(pipeline->cache_texture().width, brush.cache_width());
  EXPECT_EQ(pipeline->instances().size(), 10u);

  // The same queue again keeps the instances without new layout.
  brush.queue(label("0123456789", 300));
  ASSERT_TRUE(pipeline->draw_glyphs(null_.device, null_.queue, brush).has_value());
  EXPECT_EQ(pipeline->instances().size(), 10u);
}

TEST_F(GlyphPipelineTest, LabelsBeyondTheLargestCacheFailInsteadOfLooping) {
  GlyphBrush brush = builtin_brush();
  auto pipeline = GlyphPipeline::create(null_.device, brush);
  ASSERT_TRUE(pipeline.has_value());
  // A bar taller than the device's largest texture side.
  brush.queue(label("|", 12000));
  auto drawn = pipeline->draw_glyphs(null_.device, null_.queue, brush);
  ASSERT_FALSE(drawn.has_value());
  EXPECT_EQ(to_string(drawn.error()),
            "Graphics Error: Glyph cache full: the labels do not fit a cache of 8192x8192 texels");
  // The brush is left at the largest size that was tried.
  EXPECT_EQ(brush.cache_width(), 8192u);
  // The queue was dropped: the next render draws its own labels.
  brush.queue(label("1", 12));
  ASSERT_TRUE(pipeline->draw_glyphs(null_.device, null_.queue, brush).has_value());
  EXPECT_EQ(pipeline->instances().size(), 1u);
}

}  // namespace
}  // namespace plotforge::graphics
