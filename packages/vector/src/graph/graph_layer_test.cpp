/*
 * Tests the graph-level layer builders against graphs made with a single default-styled plot
 * layer. The expected outputs show how show_axes moves the plot origin, and how the plot size and
 * scale set the bin size. They also show that the show_gates switch is checked before the gate
 * set, and which gates drop out of the written SVG. Gate order in the set must match element order
 * in the output.
 */
#include "vector/graph_layer.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <vector_testing/xml_check.hpp>

namespace plotforge::vector {
namespace {

// Builds a square plot of `size` pixels whose bin size the tests derive from size, scale and
// divisor: 512 at scale 2 gives 2, and 1024 at scale 2 gives 4.
core::Graph graph_of(std::uint32_t size, float scale, std::uint32_t divisor) {
  core::Graph graph;
  core::GraphStyle style = core::GraphStyle::make_default();
  style.width = size;
  style.height = size;
  graph.layers.push_back(core::PlotLayer::make(nullptr, nullptr, nullptr, style));
  graph.scale = scale;
  graph.bin_divisor = divisor;
  return graph;
}

std::shared_ptr<const core::GateSet> gates(std::vector<core::Gate> list) {
  return std::make_shared<const core::GateSet>(core::GateSet{std::move(list), 256});
}

TEST(MarkerLayer, OnlyWithASeekerPoint) {
  core::Graph graph = graph_of(256, 1, 256);
  EXPECT_FALSE(marker_layer(graph).has_value());
  // The stored point (156, 40) stands for the query point (40, 100). Turning on show_axes moves
  // the plot's left edge to 41, against 1 in the gate tests where it is off.
  graph.seeker_point = std::make_pair(256.0f - 100.0f, 40.0f);
  graph.show_axes = true;
  std::optional<Layer> layer = marker_layer(graph);
  ASSERT_TRUE(layer);
  EXPECT_EQ(layer->x, 41);
  EXPECT_EQ(layer->y, 1);
  std::string svg = testing::written_document(std::move(*layer));
  EXPECT_EQ(svg,
            "<svg transform=\"translate(41,1)\" viewBox=\"0 0 256 256\" "
            "xmlns=\"http://www.w3.org/2000/svg\">\n"
            "<circle cx=\"40\" cy=\"100\" fill=\"\" fill-opacity=\"0\" r=\"6\" stroke=\"#137BF1\" "
            "stroke-opacity=\"0.9\" stroke-width=\"8px\" transform=\"scale(1 1) rotate(-0 40 "
            "100)\"/>\n</svg>");
  EXPECT_WELL_FORMED(svg);

  // Bin size 4 gives scale(4 4), and the seeker (10, 20) lands at cx 20 and cy 256 - 10 = 246.
  core::Graph large = graph_of(1024, 2, 256);
  large.seeker_point = std::make_pair(10.0f, 20.0f);
  std::string big = testing::written_document(*marker_layer(large));
  EXPECT_NE(big.find("transform=\"scale(4 4) rotate(-0 20 246)\""), std::string::npos) << big;
}

TEST(GateLayer, SwitchAndEmptySets) {
  core::Graph graph = graph_of(256, 1, 256);
  graph.gates = gates({{"quad", {{10, 20}}, 0, {0, 0}}});
  // With show_gates off there is no layer even though gates are set.
  EXPECT_FALSE(gate_layer(graph).has_value());

  graph.show_gates = true;
  // A null gate set writes a bare self-closing svg, and an empty set adds no children.
  graph.gates = nullptr;
  EXPECT_EQ(testing::written_document(*gate_layer(graph)),
            "<svg transform=\"translate(1,1)\" viewBox=\"0 0 256 256\" "
            "xmlns=\"http://www.w3.org/2000/svg\"/>");
  graph.gates = gates({});
  EXPECT_EQ(gate_layer(graph)->document->children().size(), 0u);
}

TEST(GateLayer, GatesInOrderAndBrokenOnesLeftOut) {
  core::Graph graph = graph_of(256, 1, 256);
  graph.show_gates = true;
  // The triangle names no shape and the range has no vertices, so its bounds are infinite; neither
  // may appear in the text.
  graph.gates = gates({{"quad", {{10, 20}}, 0, {0, 0}},
                       {"triangle", {{1, 1}}, 0, {0, 0}},
                       {"Rectangle", {{1, 2}, {3, 4}}, 0, {5, 5}},
                       {"range", {}, 0, {0, 0}},
                       {"ellipse", {{10, 20}, {30, 60}}, 30, {0, 0}}});
  std::string svg = testing::written_document(*gate_layer(graph));
  EXPECT_WELL_FORMED(svg);
  // Non-finite numbers must never reach the written attributes.
  EXPECT_EQ(svg.find("inf"), std::string::npos) << svg;
  EXPECT_EQ(svg.find("nan"), std::string::npos) << svg;
  std::size_t path =
      svg.find("<path d=\"M10,256 L10,20 M256,20 L10,20 M10,0 L10,20 M0,20 L10,20\"");
  std::size_t rect = svg.find("<rect ");
  std::size_t ellipse = svg.find("<ellipse ");
  ASSERT_NE(path, std::string::npos) << svg;
  ASSERT_NE(rect, std::string::npos) << svg;
  ASSERT_NE(ellipse, std::string::npos) << svg;
  EXPECT_LT(path, rect);
  EXPECT_LT(rect, ellipse);
  EXPECT_NE(svg.find("rotate(-30 20 40)"), std::string::npos);
  EXPECT_EQ(svg.find("<path", path + 1),
            std::string::npos);  // the range without vertices is left out

  // A divisor of 0 makes the bin size infinite, so the rectangle is dropped while the document
  // stays well formed.
  core::Graph no_bins = graph_of(256, 1, 0);
  no_bins.show_gates = true;
  no_bins.gates = graph.gates;
  std::string empty = testing::written_document(*gate_layer(no_bins));
  EXPECT_WELL_FORMED(empty);
  EXPECT_EQ(empty.find("<rect"), std::string::npos) << empty;
}

TEST(GateAnchorPoints, ScaledToPlotPixels) {
  core::Graph graph = graph_of(512, 2, 256);
  core::Gate gate{"quad", {{10, 20}, {30, 40}}, 0, {0, 0}};
  // Bin size 2 doubles every coordinate, for example the vertex x 30 becomes 60.
  EXPECT_EQ(gate_anchor_points(gate, graph), (std::array<float, 6>{40, 20, 60, 40, 20, 40}));
}

}  // namespace
}  // namespace plotforge::vector
