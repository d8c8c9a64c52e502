/*
 * Renders spectral graphs and checks the SVG's structure and numbers. The model helper expects the
 * request to be valid, and render uses default settings with only width and height changed. Tests
 * cover column layout, line and band geometry, per-population clip paths, the empty frame, a real
 * SVG renderer, and degenerate transforms and canvases that must still give finite numbers.
 */
#include "spectral/spectral_graph.hpp"

#include <gtest/gtest.h>

#include <charts_testing/svg_check.hpp>

namespace plotforge::spectral {
namespace {

using charts::testing::all;
using charts::testing::parse_svg;

SpectralGraphModel model(std::vector<std::string> columns,
                         std::vector<core::SpectralPopulationData> populations) {
  core::StoreSpectralGraphRequest r;
  r.name = "panel";
  r.columns = std::move(columns);
  r.data = std::move(populations);
  r.transform = core::Transform{transforms::Linear{0, 1}};
  auto m = spectral_graph_from_request(std::move(r));
  EXPECT_TRUE(m);
  return *m;
}

std::string render(const SpectralGraphModel& m, std::uint32_t w, std::uint32_t h) {
  charts::ChartSettings s = charts::default_chart_settings();
  s.width = w;
  s.height = h;
  auto svg = render_spectral_graph(m, s);
  EXPECT_TRUE(svg);
  return svg ? *svg : "";
}

TEST(SpectralGraph, ColumnsGridAndCentres) {
  // Width 162 leaves a plot 100 pixels wide: step 33.
  const auto m =
      model({"FL1", "FL2", "FL3"}, {{"1", "cd4", {{0.2, 0.1}, {0.6, 0}, {0.3, 0.05}}, 440}});
  // Plot width 100 with 3 columns gives step 100/3 = 33 by integer division, so grid lines fall at
  // 33, 66 and 99 and centres at 16.5, 49.5 and 82.5.
  auto doc = parse_svg(render(m, 162, 300));
  pugi::xml_node plot = doc.child("svg").child("g");
  std::vector<std::string> grid;
  for (auto rect : all(plot, "rect")) {
    if (std::string(rect.attribute("fill").value()) == "#CCC" &&
        std::string(rect.attribute("width").value()) == "1") {
      grid.push_back(rect.attribute("x").value());
    }
  }
  EXPECT_EQ(grid, (std::vector<std::string>{"33", "66", "99"}));

  const auto dots = all(plot, "circle");
  ASSERT_EQ(dots.size(), 3u);
  const char* centres[] = {"16.5", "49.5", "82.5"};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_STREQ(dots[i].attribute("cx").value(), centres[i]);
    EXPECT_STREQ(dots[i].attribute("r").value(), "3");
    // 440 nm gives red 0, green 0 and blue 1 at full intensity, so blue is 255.
    EXPECT_STREQ(dots[i].attribute("fill").value(), "rgb(0,0,255)");
  }
  // Slanted column names at the centres, in the x title band.
  std::vector<std::string> names;
  for (auto g : all(doc, "g")) {
    const std::string t = g.attribute("transform").value();
    if (t.find("rotate(45)") != std::string::npos) names.push_back(t);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"translate(16.5,0) rotate(45)",
                                             "translate(49.5,0) rotate(45)",
                                             "translate(82.5,0) rotate(45)"}));
  EXPECT_STREQ(doc.child("svg").attribute("title").value(), "spectral graph");
}

TEST(SpectralGraph, LineAndBandReachBothEdges) {
  const auto m = model({"FL1", "FL2"}, {{"1", "a", {{0.5, 0}, {0.5, 0}}, 500}});
  auto doc = parse_svg(render(m, 162, 300));
  // The population's group is found through its polyline, since the group itself has no
  // distinguishing attribute.
  pugi::xml_node group = all(doc, "polyline").at(0).parent();
  EXPECT_STREQ(group.first_child().name(), "clipPath");
  EXPECT_STREQ(group.first_child().attribute("id").value(), "spectral_line_clip");
  EXPECT_STREQ(group.first_child().child("rect").attribute("width").value(), "98");
  pugi::xml_node line = group.child("polyline");
  // 500 nm gives blue (500-510)/-20 = 0.5, raised to the power 0.8 is about 0.574, and 0.574 times
  // 255 rounds to 146.
  EXPECT_STREQ(line.attribute("stroke").value(), "rgb(0,255,146)");
  EXPECT_STREQ(line.attribute("stroke-width").value(), "1.5");
  EXPECT_STREQ(line.attribute("clip-path").value(), "url(#spectral_line_clip)");
  const std::string points = line.attribute("points").value();
  // The y of the first point follows "0,", so y is cut from index 2 up to the first blank.
  const std::string y = points.substr(2, points.find(' ') - 2);
  // Two columns in 100 pixels give centres 25 and 75, plus the left edge 0 and the right edge 100.
  EXPECT_EQ(points, "0," + y + " 25," + y + " 75," + y + " 100," + y);
  // A spread of 0: the band runs along the line and back.
  pugi::xml_node band = group.child("polygon");
  EXPECT_STREQ(band.attribute("fill").value(), "rgba(0,255,146,0.3)");
  EXPECT_EQ(std::string(band.attribute("points").value()),
            points + " 100," + y + " 75," + y + " 25," + y + " 0," + y);
}

TEST(SpectralGraph, EveryPopulationHasItsOwnClipPath) {
  // 300 nm and 800 nm both lie outside 380 to 780 nm, so both lines are black.
  const auto m = model({"FL1"}, {{"1", "a", {{0.2, 0.1}}, 300}, {"2", "b", {{0.4, 0.1}}, 800}});
  auto doc = parse_svg(render(m, 300, 200));
  const auto clips = all(doc, "clipPath");
  std::size_t spectral = 0;
  for (auto c : clips) spectral += std::string(c.attribute("id").value()) == "spectral_line_clip";
  EXPECT_EQ(spectral, 2u);
  for (auto line : all(doc, "polyline"))
    EXPECT_STREQ(line.attribute("stroke").value(), "rgb(0,0,0)");
}

TEST(SpectralGraph, WithoutColumnsAFrameIsDrawn) {
  const std::string svg = render(model({}, {}), 300, 200);
  auto doc = parse_svg(svg);
  EXPECT_TRUE(all(doc, "polyline").empty());
  // The frame alone must hold no non-finite number.
  EXPECT_FALSE(charts::testing::has_non_finite(svg));
}

TEST(SpectralGraph, RendersInARealSvgRenderer) {
  std::vector<core::SpectralPopulationData> pops;
  std::vector<std::string> columns;
  for (int c = 0; c < 8; ++c) columns.push_back("FL" + std::to_string(c + 1));
  for (int p = 0; p < 4; ++p) {
    core::SpectralPopulationData d{
        std::to_string(p), "pop", {}, static_cast<std::uint16_t>(420 + 80 * p)};
    for (int c = 0; c < 8; ++c) d.values.push_back({0.1 * ((c + p) % 8), 0.05});
    pops.push_back(d);
  }
  EXPECT_EQ(charts::testing::rsvg_error(render(model(columns, pops), 600, 400), "spectral"), "");
}

}  // namespace
}  // namespace plotforge::spectral

namespace plotforge::spectral {
namespace {

// Transforms whose tables hold NaN or collapse, and odd canvases.
TEST(SpectralGraph, DegenerateTransformsStayWellFormed) {
  const core::Transform transforms[] = {
      core::Transform{transforms::Log{0, 3}},  // ln 0: NaN table
      core::Transform{transforms::Log{-5, -3}},
      core::Transform{transforms::Biex{262144, 0, 4.5, 10}},  // positive width basis: NaN
      core::Transform{transforms::Biex{0, 0, 0, -10}},
      core::Transform{transforms::Linear{1, 1}},  // zero span
      core::Transform{transforms::Linear{-1.7e308, 1.7e308}},
  };
  for (const auto& t : transforms) {
    // Values of 1e300 with a spread of 1e300 push the band ends toward overflow under each
    // transform.
    auto m = model({"FL1", "FL2"}, {{"1", "a", {{1e300, 1e300}, {-1, 0}}, 550}});
    m.transform = t;
    // Size 0 gives a plot no wider than nothing, so the column step is 0.
    for (std::uint32_t size : {0u, 50u, 400u}) {
      const std::string svg = render(m, size, size);
      parse_svg(svg);
      ASSERT_FALSE(charts::testing::has_non_finite(svg)) << size << "\n" << svg;
    }
  }
}

}  // namespace
}  // namespace plotforge::spectral
