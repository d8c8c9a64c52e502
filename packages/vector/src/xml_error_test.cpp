// The XML check that every SVG test leans on must refuse what XML refuses,
// also where the tree parser under it is lenient.
#include <vector_testing/xml_error.hpp>

#include <gtest/gtest.h>

namespace plotforge::vector::testing {
namespace {

TEST(XmlError, RefusesWhatXmlRefuses) {
  const struct {
    std::string_view text;
    bool well_formed;
  } cases[] = {
      {"<svg a=\"1\" b='\"'>&amp;&lt;&#x41;&#65;\xC3\xA9</svg>", true},
      {"<svg>&nbsp;</svg>", false},        // not a predefined entity
      {"<svg>a & b</svg>", false},         // bare "&"
      {"<svg a=\"&x\"/>", false},          // unterminated reference
      {"<svg a=\"<\"/>", false},           // "<" in a value
      {"<svg a=\"1\" a=\"2\"/>", false},   // repeated attribute
      {"<svg/><svg/>", false},             // two roots
      {"text<svg/>", false},               // text outside the root
      {"<svg>\x01</svg>", false},          // control character
      {"<svg>\xEF\xBF\xBF</svg>", false},  // U+FFFF
      {"<svg>\xC3</svg>", false},          // ill-formed UTF-8
      {"<svg>]]></svg>", false},
      {"<svg><g></svg>", false},  // the tree parser's own check
      {"", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(xml_error(c.text).empty(), c.well_formed) << c.text << ": " << xml_error(c.text);
  }
}

}  // namespace
}  // namespace plotforge::vector::testing
