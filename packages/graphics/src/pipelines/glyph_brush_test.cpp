/*
 * Tests for GlyphBrush built from two font files read from disk, font 0 then font 1. A fixture
 * makes the brush. label() makes a centred, top-aligned section at 13.44 px. process() runs the
 * queue while counting uploads and collecting quads. The tests check font metrics, the refusal of
 * a bad font, bounds under each alignment, how a queue turns into quads and is then reported
 * Unchanged, and the path where the cache is full.
 */
#include "pipelines/glyph_brush.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace plotforge::graphics {
namespace {

// Tests run in the package folder (see pf_package).
std::vector<std::uint8_t> read_file(const char* path) {
  // A path that cannot be opened gives an empty vector rather than an error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class GlyphBrushTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fira_ = read_file("fonts/fira_sans/FiraSans_300Light.ttf");
    roboto_ = read_file("fonts/roboto/Roboto-Black.ttf");
    ASSERT_FALSE(fira_.empty());
    // Font ids follow the order of this vector: fira_ is font 0 and roboto_ is font 1.
    auto brush = GlyphBrush::create({fira_, roboto_});
    ASSERT_TRUE(brush.has_value()) << brush.error();
    // brush_ is an optional because GlyphBrush can only be made through create() and moved.
    brush_.emplace(std::move(*brush));
  }

  // With font 0 at 13.44 px, this anchor sits at the top centre of the text box.
  Section label(std::string text, float x = 100, float y = 50) {
    Section s;
    s.text = std::move(text);
    s.scale = 13.44f;
    s.font = 0;
    s.x = x;
    s.y = y;
    s.h_align = HAlign::Center;
    s.v_align = VAlign::Top;
    return s;
  }

  struct Drawn {
    std::size_t uploads = 0;
    std::vector<GlyphQuad> quads;
  };
  ProcessResult process(Drawn& drawn) {
    return brush_->process_queue(
        [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
            std::span<const std::uint8_t> bytes) {
          ++drawn.uploads;
          // Each uploaded region must carry one coverage byte per texel and must lie inside the
          // cache's current size.
          EXPECT_EQ(bytes.size(), std::size_t{w} * h);
          EXPECT_LE(x + w, brush_->cache_width());
          EXPECT_LE(y + h, brush_->cache_height());
        },
        [&](const GlyphQuad& q) { drawn.quads.push_back(q); });
  }

  std::vector<std::uint8_t> fira_, roboto_;
  std::optional<GlyphBrush> brush_;
};

TEST_F(GlyphBrushTest, MetricsComeFromTheFonts) {
  // These are in font units. For font 0 the extent is 935 − (−265) = 1200 units, which a section's
  // scale maps to that many pixels.
  EXPECT_EQ(brush_->metrics(0).units_per_em, 1000.0f);
  EXPECT_EQ(brush_->metrics(0).ascent, 935.0f);
  EXPECT_EQ(brush_->metrics(0).descent, -265.0f);
  EXPECT_EQ(brush_->metrics(1).units_per_em, 2048.0f);
  EXPECT_EQ(brush_->metrics(1).ascent, 1900.0f);
  EXPECT_EQ(brush_->metrics(1).descent, -500.0f);
}

TEST_F(GlyphBrushTest, BadFontIsRefused) {
  std::vector<std::uint8_t> junk(100, 7);
  auto brush = GlyphBrush::create({fira_, junk});
  ASSERT_FALSE(brush.has_value());
  // rfind(prefix, 0) == 0 checks that the error starts with the prefix, and index 1 is the junk
  // buffer. FreeType's reason that follows is not checked.
  EXPECT_EQ(brush.error().rfind("font 1 does not parse", 0), 0u);
}

TEST_F(GlyphBrushTest, BoundsFollowAlignment) {
  // Centre alignment should put the box's horizontal middle within one pixel of the anchor x of
  // 100.
  auto top_centre = brush_->glyph_bounds(label("1000"));
  ASSERT_TRUE(top_centre.has_value());
  // The ascent-to-descent extent is the section's scale; top alignment puts
  // its top at the anchor.
  EXPECT_NEAR(top_centre->min_y, 50.0f, 1e-3);
  EXPECT_NEAR(top_centre->max_y, 50.0f + 13.44f, 1e-3);
  float width = top_centre->max_x - top_centre->min_x;
  EXPECT_GT(width, 20.0f);
  EXPECT_NEAR((top_centre->min_x + top_centre->max_x) / 2, 100.0f, 1.0f);

  Section right = label("1000");
  right.h_align = HAlign::Right;
  right.v_align = VAlign::Center;
  auto r = brush_->glyph_bounds(right);
  ASSERT_TRUE(r.has_value());
  // Right alignment puts the box's right edge on the anchor x, and vertical centring puts the
  // box's middle on y 50.
  EXPECT_NEAR(r->max_x, 100.0f, 1e-3);
  EXPECT_NEAR((r->min_y + r->max_y) / 2, 50.0f, 1e-3);

  // Empty text and a font id of 12, when only two fonts exist, both give no box.
  EXPECT_FALSE(brush_->glyph_bounds(label("")).has_value());
  Section no_font = label("1");
  no_font.font = 12;
  EXPECT_FALSE(brush_->glyph_bounds(no_font).has_value());
}

TEST_F(GlyphBrushTest, QueueBecomesQuadsAndAnEqualQueueIsUnchanged) {
  brush_->queue(label("1 0"));
  brush_->queue(label("10\xE2\x81\xBB\xC2\xB9", 30, 80));  // 10⁻¹
  Drawn first;
  ASSERT_TRUE(std::holds_alternative<Instances>(process(first)));
  EXPECT_EQ(first.quads.size(), 6u);  // the blank has no ink
  // "1", "0", "⁻" and "¹", plus "1" and "0" again where the second label puts
  // them at another sub-pixel offset.
  EXPECT_GE(first.uploads, 4u);
  EXPECT_LE(first.uploads, 6u);
  for (const GlyphQuad& q : first.quads) {
    EXPECT_LT(q.pixels.min_x, q.pixels.max_x);
    EXPECT_LE(q.texture.max_x, 1.0f);
    EXPECT_EQ(q.color[3], 1.0f);
  }

  brush_->queue(label("1 0"));
  brush_->queue(label("10\xE2\x81\xBB\xC2\xB9", 30, 80));
  Drawn again;
  // An equal queue skips layout and never calls the instance callback, so no quads are collected.
  EXPECT_TRUE(std::holds_alternative<Unchanged>(process(again)));
  EXPECT_TRUE(again.quads.empty());

  // Moving a label lays it out anew; its glyphs come from the cache.
  brush_->queue(label("1 0", 101));
  Drawn moved;
  ASSERT_TRUE(std::holds_alternative<Instances>(process(moved)));
  EXPECT_EQ(moved.quads.size(), 2u);
  EXPECT_EQ(moved.uploads, 0u);
}

TEST_F(GlyphBrushTest, FullCacheSuggestsMoreRoomAfterStartingAfresh) {
  // The cache is 16×16 texels, small enough that one digit at 13.44 px fills most of it.
  brush_->resize_cache(16, 16);
  brush_->queue(label("0"));
  Drawn one;
  ASSERT_TRUE(std::holds_alternative<Instances>(process(one)));
  // "1" alone fits, but not beside the "0" of the last render: the cache is
  // started afresh instead of growing.
  brush_->queue(label("1"));
  Drawn other;
  ASSERT_TRUE(std::holds_alternative<Instances>(process(other)));
  EXPECT_EQ(other.quads.size(), 1u);

  brush_->queue(label("0123456789"));
  Drawn many;
  auto result = process(many);
  // Ten digits cannot fit, and the suggested width of 32 is twice the current 16.
  ASSERT_TRUE(std::holds_alternative<CacheTooSmall>(result));
  EXPECT_EQ(std::get<CacheTooSmall>(result).suggested_width, 32u);
  EXPECT_TRUE(many.quads.empty());
  // The queue survives CacheTooSmall, so processing again after the resize lays out the same ten
  // digits without queueing them again.
  brush_->resize_cache(64, 64);
  Drawn grown;
  ASSERT_TRUE(std::holds_alternative<Instances>(process(grown)));
  EXPECT_EQ(grown.quads.size(), 10u);
}

}  // namespace
}  // namespace plotforge::graphics
