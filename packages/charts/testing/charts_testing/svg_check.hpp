// Test helpers: read SVG text back with a conforming XML parser, and draw it
// with a real SVG renderer.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <vector_testing/xml_error.hpp>

namespace plotforge::charts::testing {

// The parsed document; fails the test when the text is not well-formed XML.
inline pugi::xml_document parse_svg(std::string_view text) {
  EXPECT_EQ(vector::testing::xml_error(text), "") << text;
  pugi::xml_document doc;
  const pugi::xml_parse_result result =
      doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
  EXPECT_TRUE(result) << result.description() << " at " << result.offset << "\n" << text;
  return doc;
}

// Every element named `name` below `node`, in document order.
inline std::vector<pugi::xml_node> all(pugi::xml_node node, const char* name) {
  std::vector<pugi::xml_node> out;
  for (const auto& x : node.select_nodes((std::string(".//") + name).c_str()))
    out.push_back(x.node());
  return out;
}

// Empty when rsvg-convert draws the document without an error, else why not.
inline std::string rsvg_error(std::string_view svg, const std::string& name) {
  const std::string base = ::testing::TempDir() + "charts_" + name;
  std::ofstream(base + ".svg", std::ios::binary) << svg;
  const std::string command =
      "rsvg-convert '" + base + ".svg' -o '" + base + ".png' > '" + base + ".log' 2>&1";
  if (std::system(command.c_str()) == 0) return "";
  std::ifstream log(base + ".log");
  return "rsvg-convert failed: " + std::string(std::istreambuf_iterator<char>(log), {});
}

// NaN and infinities have no place in SVG text.
inline bool has_non_finite(std::string_view svg) {
  for (std::string_view bad : {"nan", "NaN", "inf"}) {
    if (svg.find(bad) != std::string_view::npos) return true;
  }
  return false;
}

}  // namespace plotforge::charts::testing
