/*
 * Tests how single gates and the seeker marker become SVG elements in a plot frame. Each gate type
 * gets its own element: path outlines for the line gates, and polygon, rect and ellipse elements
 * for the others. Bin size and graph scale are checked separately, since they act on different
 * parts of the output. Unknown type names must produce no element. Non-finite geometry must still
 * produce an element, but one that reports itself as not drawable.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "graph/plot_frame.hpp"
#include <vector_testing/xml_check.hpp>

namespace plotforge::vector::detail {
namespace {

using core::Gate;

// Builds a gate from a type, vertices and rotation; the fourth field is always {0, 0} in these
// tests.
Gate gate(std::string type, std::vector<core::PointF32> vertices, float rotation = 0) {
  return Gate{std::move(type), std::move(vertices), rotation, {0, 0}};
}

// A missing attribute comes back as "<unset>", so a failed comparison can tell it apart from a
// value that is set but empty, such as the empty polygon's points.
std::string attr(const Element& e, const char* name) {
  const std::string* v = e.attribute(name);
  return v ? *v : "<unset>";
}

// A 256 x 256 plot with one pixel per bin and scale 1.
constexpr PlotFrame kFrame{1, 41, 256, 256, 1, 1, 1, 256};

TEST(GateShapes, PathsOfTheLineGates) {
  struct Case {
    Gate gate;
    const char* d;
  };
  // An empty quad puts every arm at 128, half of the 256 frame. A quad with extra vertices still
  // ends its arms on the first vertex's x 10 or y 20, but places each arm by a later vertex.
  const Case cases[] = {
      {gate("quad", {{10, 20}}), "M10,256 L10,20 M256,20 L10,20 M10,0 L10,20 M0,20 L10,20"},
      {gate("Quad", {{10, 20}, {30, 0}, {0, 40}, {50, 0}, {0, 60}}),
       "M30,256 L30,20 M256,40 L10,40 M50,0 L50,20 M0,60 L10,60"},
      {gate("quad", {}), "M128,256 L128,128 M256,128 L128,128 M128,0 L128,128 M0,128 L128,128"},
      {gate("SpiderQuad", {{10, 20}}), "M10,256 L10,20 L256,20 M10,0 L10,20 L0,20"},
      {gate("range", {{10, 20}, {50, 30}}), "M10,15 L10,25 M10,20 L50,20 M50,15 L50,25"},
      {gate("bisector", {{10, 20}, {50, 40}}),
       "M0,31 L0,41 M0,36 L30,36 M30,31 L30,41 M30,19 L30,29 M30,24 L256,24 M256,19 L256,29"},
      // 0.256 is a 32-bit constant, so 0.256 x 256 is 65.536003.
      {gate("curlyquad", {{100, 200}}),
       "M100,256 L100,200 L0,200 M100,200 Q100,72,165.53601,-56 M100,200 Q228,200,356,134.46399"},
  };
  for (const Case& c : cases) {
    std::optional<Element> e = gate_element(c.gate, kFrame);
    ASSERT_TRUE(e.has_value()) << c.gate.ty;
    EXPECT_EQ(e->name(), "path");
    EXPECT_EQ(attr(*e, "d"), c.d) << c.gate.ty;
    // Every expected tag here lists its attributes in name order, so the shared stroke style
    // closes the path tag and can be matched as a suffix.
    EXPECT_NE(testing::written(*e).find(
                  " fill=\"\" fill-opacity=\"0\" stroke=\"black\" stroke-opacity=\"1\" "
                  "stroke-width=\"1px\"/>"),
              std::string::npos);
  }
}

// Worked case with bin size 2 and scale 4: x 10 and 50 become 20 and 100, and y 20 becomes 40. The
// end ticks of ±5 grow to ±20 and the 1px stroke becomes 4px, so scale acts on lengths and bin
// size acts on positions.
TEST(GateShapes, BinSizeAndScaleApply) {
  const PlotFrame frame{4, 164, 512, 512, 4, 2, 2, 256};
  std::optional<Element> e = gate_element(gate("range", {{10, 20}, {50, 30}}), frame);
  ASSERT_TRUE(e);
  EXPECT_EQ(attr(*e, "d"), "M20,20 L20,60 M20,40 L100,40 M100,20 L100,60");
  EXPECT_EQ(attr(*e, "stroke-width"), "4px");
}

TEST(GateShapes, PolygonRectangleEllipse) {
  // Each point is written as "x,y" followed by a space, trailing one included, and with no
  // vertices the points attribute is empty rather than missing.
  std::optional<Element> polygon = gate_element(gate("POLYGON", {{1, 2}, {3, 4.5f}}), kFrame);
  ASSERT_TRUE(polygon);
  EXPECT_EQ(testing::written(*polygon),
            "<polygon fill=\"\" fill-opacity=\"0\" points=\"1,2 3,4.5 \" stroke=\"black\" "
            "stroke-opacity=\"1\" stroke-width=\"1px\"/>");
  EXPECT_EQ(attr(*gate_element(gate("polygon", {}), kFrame), "points"), "");

  // The corners (10,40) and (30,20) give x 10, y 20, width 20 and height 20, so the box comes from
  // the vertex bounds and not from the vertex order.
  std::optional<Element> rect = gate_element(gate("Rectangle", {{10, 40}, {30, 20}}), kFrame);
  ASSERT_TRUE(rect);
  EXPECT_EQ(
      testing::written(*rect),
      "<rect fill=\"\" fill-opacity=\"0\" height=\"20\" stroke=\"black\" stroke-opacity=\"1\" "
      "stroke-width=\"1px\" width=\"20\" x=\"10\" y=\"20\"/>");

  // The center (20, 40) and radii (10, 20) stay in bin units. The transform applies the bin size 2
  // and negates the rotation, so 30 becomes rotate(-30) and -30 becomes rotate(30).
  const PlotFrame frame{2, 82, 512, 512, 2, 2, 2, 256};
  std::optional<Element> ellipse = gate_element(gate("ellipse", {{10, 20}, {30, 60}}, 30), frame);
  ASSERT_TRUE(ellipse);
  EXPECT_EQ(
      testing::written(*ellipse),
      "<ellipse cx=\"20\" cy=\"40\" fill=\"\" fill-opacity=\"0\" rx=\"10\" ry=\"20\" "
      "stroke=\"black\" "
      "stroke-opacity=\"1\" stroke-width=\"1px\" transform=\"scale(2 2) rotate(-30 20 40)\"/>");
  EXPECT_EQ(attr(*gate_element(gate("ellipse", {{10, 20}, {30, 60}}, -30), frame), "transform"),
            "scale(2 2) rotate(30 20 40)");
}

TEST(GateShapes, UnknownNamesDrawNothing) {
  // Case differences in ASCII are accepted, as "Quad" and "POLYGON" show above. A trailing space,
  // an empty name and names holding non-ASCII bytes are all rejected.
  for (const char* name : {"triangle", "quad ", "", "\xC4\xB0llipse", "QUAD\xE2\x84\xAA"}) {
    EXPECT_FALSE(gate_element(gate(name, {{1, 2}}), kFrame).has_value()) << name;
  }
}

TEST(GateShapes, NonFiniteGeometryIsLeftOut) {
  // Bounds of no vertices are infinite, and a divisor of 0 makes the bin size infinite.
  for (const char* name : {"range", "bisector", "rectangle", "ellipse"}) {
    std::optional<Element> e = gate_element(gate(name, {}), kFrame);
    // These types still yield an element for empty input; only drawable() reports the non-finite
    // geometry.
    ASSERT_TRUE(e) << name;
    EXPECT_FALSE(e->drawable()) << name;
  }
  const PlotFrame no_bins{1, 41, 256, 256, 1, INFINITY, INFINITY, 0};
  EXPECT_FALSE(gate_element(gate("polygon", {{1, 2}}), no_bins)->drawable());
  EXPECT_FALSE(marker_element({0, 5}, no_bins).drawable());
}

TEST(AnchorPoints, MissingVerticesFallBackToTheFirst) {
  EXPECT_EQ(anchor_points(gate("quad", {{10, 20}}), kFrame),
            (std::array<float, 6>{20, 10, 10, 20, 10, 20}));
  EXPECT_EQ(anchor_points(gate("quad", {{10, 20}, {30, 0}}), kFrame),
            (std::array<float, 6>{20, 10, 30, 20, 10, 20}));
  EXPECT_EQ(anchor_points(gate("quad", {}), kFrame),
            (std::array<float, 6>{128, 128, 128, 128, 128, 128}));
}

TEST(Marker, CircleInBinUnits) {
  // The held point is (divisor - y, x) for the query's (x, y) = (40, 100).
  Element one = marker_element({256 - 100, 40}, kFrame);
  // The radius 6 and the 8px stroke are fixed, and cx and cy come back as the query's x 40 and y
  // 100.
  EXPECT_EQ(
      testing::written(one),
      "<circle cx=\"40\" cy=\"100\" fill=\"\" fill-opacity=\"0\" r=\"6\" stroke=\"#137BF1\" "
      "stroke-opacity=\"0.9\" stroke-width=\"8px\" transform=\"scale(1 1) rotate(-0 40 100)\"/>");
  const PlotFrame big{2, 82, 1024, 1024, 2, 4, 4, 256};
  // The scale in the transform follows the bin size 4, not the graph scale 2.
  EXPECT_EQ(attr(marker_element({156, 40}, big), "transform"), "scale(4 4) rotate(-0 40 100)");
}

}  // namespace
}  // namespace plotforge::vector::detail
