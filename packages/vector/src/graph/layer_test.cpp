/*
 * Tests the SVG root that new_document writes, both its viewBox and its translation. It checks the
 * canvas rectangle stored in the Layer. It also checks that a root taken out with take_document
 * can be edited and put back before the layer is written.
 */
#include "vector/layer.hpp"

#include <gtest/gtest.h>

#include <vector_testing/xml_check.hpp>

namespace plotforge::vector {
namespace {

constexpr const char* kNs = "xmlns=\"http://www.w3.org/2000/svg\"";

TEST(NewDocument, ViewBoxAndTranslation) {
  struct Case {
    std::optional<Origin> origin;
    float width;
    float height;
    std::string svg;
  };
  // The origin is {top, left}, so {2, 82} gives translate(82,2), and a fractional width prints as
  // 512.5.
  const Case cases[] = {
      {std::nullopt, 512, 300,
       std::string("<svg transform=\"translate(0,0)\" viewBox=\"0 0 512 300\" ") + kNs + "/>"},
      {Origin{2, 82}, 512, 300,
       std::string("<svg transform=\"translate(82,2)\" viewBox=\"0 0 512 300\" ") + kNs + "/>"},
      {std::nullopt, 512.5f, 300,
       std::string("<svg transform=\"translate(0,0)\" viewBox=\"0 0 512.5 300\" ") + kNs + "/>"},
  };
  for (const Case& c : cases) {
    Layer layer = new_document(c.origin, c.width, c.height, 2.0f);
    std::string svg = testing::written_document(layer);
    EXPECT_EQ(svg, c.svg);
    EXPECT_WELL_FORMED(svg);
  }
}

TEST(NewDocument, LayerRectangle) {
  // right is 82 + 512 = 594 and bottom is 2 + 300 = 302.
  Layer layer = new_document(Origin{2, 82}, 512, 300, 2.0f);
  EXPECT_EQ(layer.x, 82);
  EXPECT_EQ(layer.y, 2);
  EXPECT_EQ(layer.right, 594);
  EXPECT_EQ(layer.bottom, 302);
  EXPECT_EQ(layer.scale, 2.0f);
}

TEST(TakeDocument, RootComesOutAndGoesBack) {
  Layer layer = new_document(std::nullopt, 10, 10, 1);
  // Taking the root empties the layer's document but leaves its sizes. Moving the edited root back
  // makes the layer writable again, with the added child inside it.
  Element root = take_document(layer);
  EXPECT_FALSE(layer.document.has_value());
  EXPECT_EQ(layer.width, 10);
  root.add(Element("rect"));
  layer.document = std::move(root);
  std::string svg = testing::written_document(std::move(layer));
  EXPECT_NE(svg.find("\n<rect/>\n</svg>"), std::string::npos) << svg;
  EXPECT_WELL_FORMED(svg);
}

}  // namespace
}  // namespace plotforge::vector
