/*
 * Tests the geometry pipeline at two levels. On the CPU, tessellate_svg is checked for transform
 * sharing, primitive order, colour packing and parse errors. GeometryPipeline is checked for
 * capacity rounding on a null device. On a real device it draws a layer, and the test reads the
 * pixels back to check the layer's offset, blending and clipping.
 */
#include "pipelines/geometry.hpp"

#include <gtest/gtest.h>

#include <vector/element.hpp>

#include "gpu/test_device.hpp"
#include "pipelines/pixel_probe.hpp"

namespace plotforge::graphics {
namespace {

// Wraps the shapes in an svg root with a 100 by 100 viewBox.
std::string svg(std::string body) {
  return R"x(<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 100 100" transform="translate(0,0)">)x" +
         body + "</svg>";
}

// Records a failure with the error text but still returns empty buffers, so a broken case fails
// its later expectations instead of stopping the test.
GeometryBuffers tessellate_ok(const std::string& text) {
  auto buffers = tessellate_svg(text);
  EXPECT_TRUE(buffers.has_value()) << (buffers ? "" : to_string(buffers.error()));
  return buffers ? *buffers : GeometryBuffers{};
}

TEST(TessellateSvg, TransformsAreStoredOncePerRun) {
  const std::string t1 = R"x(transform="translate(1,2)")x", t2 = R"x(transform="translate(3,4)")x";
  auto rect = [](const std::string& t) { return "<rect width=\"5\" height=\"5\" " + t + "/>"; };
  // A transform is compared only with the previous path's, so t1, t2, t1 stores three entries, not
  // two, and an empty body stores none.
  struct Case {
    std::string body;
    std::size_t transforms;
    std::vector<std::uint32_t> prim_transforms;
  } cases[] = {
      {rect(t1) + rect(t1), 1, {0, 0}},
      {rect(t1) + rect(t2) + rect(t1), 3, {0, 1, 2}},
      {"", 0, {}},
  };
  for (const Case& c : cases) {
    GeometryBuffers b = tessellate_ok(svg(c.body));
    EXPECT_EQ(b.transforms.size(), c.transforms) << c.body;
    std::vector<std::uint32_t> got;
    for (const Primitive& p : b.primitives) got.push_back(p.transform);
    EXPECT_EQ(got, c.prim_transforms) << c.body;
  }
  // The offsets of translate(3,4) land in e and f, which are m[4] and m[5].
  GeometryBuffers b = tessellate_ok(svg(rect(t2)));
  ASSERT_EQ(b.transforms.size(), 1u);
  EXPECT_EQ(b.transforms[0].m[4], 3.0f);
  EXPECT_EQ(b.transforms[0].m[5], 4.0f);
}

TEST(TessellateSvg, FillThenStrokeWithTheirColours) {
  GeometryBuffers b = tessellate_ok(svg(
      R"x(<rect width="10" height="10" fill="red" fill-opacity="0.5" stroke="blue" stroke-width="2"/>)x"
      R"x(<rect width="10" height="10" fill="url(#g)" fill-opacity="0.2" stroke="url(#h)" stroke-opacity="0.6"/>)x"));
  // Two paths with both fill and stroke give four primitives, ordered fill, stroke, fill, stroke;
  // the url() paints of the second rect are not plain, so they take the fallback colours.
  ASSERT_EQ(b.primitives.size(), 4u);
  EXPECT_EQ(b.primitives[0].color, (255u << 24) | 127u);  // 50 % red
  EXPECT_EQ(b.primitives[1].color, (255u << 8) | 255u);   // opaque blue
  EXPECT_EQ(b.primitives[2].color, 0xffffff00u | 51u);    // gradient fill: white
  EXPECT_EQ(b.primitives[3].color, 153u);                 // gradient stroke: black
  // Every vertex names its own primitive; fill vertices come first.
  ASSERT_FALSE(b.vertices.empty());
  EXPECT_EQ(b.vertices.front().prim_id, 0u);
  EXPECT_EQ(b.vertices.back().prim_id, 3u);
  for (std::size_t i = 1; i < b.vertices.size(); ++i) {
    EXPECT_LE(b.vertices[i - 1].prim_id, b.vertices[i].prim_id);
  }
  // Indices are offset by each mesh's base vertex, so every one of them must fall inside the
  // shared vertex list.
  for (std::uint32_t i : b.indices) ASSERT_LT(i, b.vertices.size());
}

TEST(TessellateSvg, Errors) {
  // The rect element is never closed, so the reader rejects the text and the error kind is Svg
  // rather than Graphics.
  auto bad = tessellate_svg("<svg><rect></svg>");
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().kind, GraphicsError::Kind::Svg);
}

TEST(GeometryCapacity, PowersOfTwo) {
  // Capacity follows the last layer, shrinking as well as growing.
  struct Case {
    std::size_t primitives;
    std::uint32_t capacity;
  } cases[] = {{3, 4}, {600, 1024}, {0, 1}, {1, 1}, {512, 512}, {513, 1024}};
  auto null = gpu::testing::null_device();
  auto pipeline = GeometryPipeline::create(null.device);
  ASSERT_TRUE(pipeline.has_value());
  // A new pipeline starts at 512 entries before any layer is drawn.
  EXPECT_EQ(pipeline->capacity(), 512u);
  for (const Case& c : cases) {
    pipeline->ensure_capacity(c.primitives);
    EXPECT_EQ(pipeline->capacity(), c.capacity) << c.primitives;
  }
}

class GeometryPipelineTest : public gpu::testing::GpuTest {};

TEST_F(GeometryPipelineTest, DrawsTransformedAndClipsToTheLayer) {
  using testing::Pixel;
  using testing::pixel_at;
  auto pipeline = GeometryPipeline::create(device());
  ASSERT_TRUE(pipeline.has_value());
  auto canvas = create_canvas(device(), 32, 32);
  ASSERT_TRUE(canvas.has_value());
  auto encoder = device().create_command_encoder({.label = "Command Encoder"});

  // A layer over (8, 8)-(24, 24) holding a red rectangle that reaches far
  // outside it, and a translucent blue square fully inside.
  vector::Layer layer = vector::new_document(vector::Origin{8, 8}, 16, 16, 1);
  // The layer's root element is taken out, given the two rects and put back as its document.
  vector::Element root = vector::take_document(layer);
  vector::Element big("rect");
  big.set_number("x", -20).set_number("y", -20).set_number("width", 100).set_number("height", 100);
  big.set("fill", "red");
  vector::Element small("rect");
  small.set_number("x", 2).set_number("y", 2).set_number("width", 4).set_number("height", 4);
  small.set("fill", "blue").set("fill-opacity", "0.5");
  root.add(std::move(big));
  root.add(std::move(small));
  layer.document = std::move(root);

  auto drawn = pipeline->draw(std::move(layer), device(), queue(), encoder, *canvas);
  ASSERT_TRUE(drawn.has_value()) << to_string(drawn.error());
  // Two primitives, both fills, round up to a capacity of 2, smaller than the initial 512.
  EXPECT_EQ(pipeline->capacity(), 2u);
  auto px = read_back(*canvas, device(), queue(), std::move(encoder));
  ASSERT_TRUE(px.has_value());
  // The canvas is 32 pixels wide and the layer covers 8..24, so (4, 4) and (28, 20) lie outside it
  // and (20, 20) lies inside the red rectangle.
  EXPECT_EQ(pixel_at(*px, 32, 4, 4), (Pixel{0, 0, 0, 0}));  // outside the layer
  EXPECT_EQ(pixel_at(*px, 32, 28, 20), (Pixel{0, 0, 0, 0}));
  EXPECT_EQ(pixel_at(*px, 32, 20, 20), (Pixel{255, 0, 0, 255}));
  // Blue at half opacity over red, at (8 + 2..6, 8 + 2..6).
  EXPECT_TRUE(testing::near(pixel_at(*px, 32, 12, 12), (Pixel{128, 0, 127, 255}), 2))
      << pixel_at(*px, 32, 12, 12);
}

}  // namespace
}  // namespace plotforge::graphics
