/*
 * Checks that text_label yields an SVG group which a strict XML parser reads back as g, then text,
 * then tspan, with the expected attributes. It also covers shortening with an ellipsis on either
 * side and the escaping of markup in the text and the font family.
 */
#include "charts/text_label.hpp"

#include <gtest/gtest.h>
#include <vector/element.hpp>

#include <charts_testing/svg_check.hpp>

namespace plotforge::charts {
namespace {

// The group is expected to exist; when it does not, the empty text is parsed so the failure is
// recorded once, and the returned empty document makes later child lookups yield empty nodes and
// "" values rather than crash.
pugi::xml_document label_doc(TextLabel label) {
  auto g = text_label(std::move(label));
  EXPECT_TRUE(g);
  return testing::parse_svg(g ? vector::to_svg_text(*g) : "");
}

TEST(TextLabel, ElementsAndAttributes) {
  struct Case {
    bool slanted;
    const char* transform;
    const char* anchor;
  };
  // The two cases differ only in the slant flag: slanted adds rotate(45) after the same translate
  // and anchors the tspan at its start instead of its middle.
  const Case cases[] = {{false, "translate(16,0)", "middle"},
                        {true, "translate(16,0) rotate(45)", "start"}};
  for (const auto& c : cases) {
    auto doc = label_doc(
        {"  CD4  ", "Courier New", "#123", core::EllipsisStyle::Pre, c.slanted, 200, 30, 16, 0});
    pugi::xml_node g = doc.child("g");
    EXPECT_STREQ(g.attribute("transform").value(), c.transform);
    pugi::xml_node text = g.child("text");
    // The requested family is kept as given, with ", Arial" appended as a fallback.
    EXPECT_STREQ(text.attribute("font-family").value(), "Courier New, Arial");
    EXPECT_STREQ(text.attribute("font-size").value(), "15px");
    EXPECT_STREQ(text.attribute("fill").value(), "#123");
    pugi::xml_node tspan = text.child("tspan");
    EXPECT_STREQ(tspan.attribute("dy").value(), "1em");
    EXPECT_STREQ(tspan.attribute("text-anchor").value(), c.anchor);
    // Blanks at both ends are dropped; a text that fits keeps the rest whole.
    EXPECT_NE(std::string(tspan.text().get()).find("CD4"), std::string::npos);
    // No space is left anywhere, so the two blanks on each side of "  CD4  " were removed, not
    // kept inside.
    EXPECT_EQ(std::string(tspan.text().get()).find(' '), std::string::npos);
  }
}

TEST(TextLabel, ShortensWithTheEllipsisOnTheCutSide) {
  const std::string text = "a rather long column name";
  // The two calls differ only in the ellipsis style: Pre keeps the end of the text ("name"), Post
  // keeps its start ("a rath").
  auto pre = label_doc({text, "Arial", "#000", core::EllipsisStyle::Pre, false, 60, 20, 0, 0});
  auto post = label_doc({text, "Arial", "#000", core::EllipsisStyle::Post, false, 60, 20, 0, 0});
  const std::string pre_shown = pre.child("g").child("text").child("tspan").text().get();
  const std::string post_shown = post.child("g").child("text").child("tspan").text().get();
  EXPECT_NE(pre_shown.find("\xE2\x80\xA6"), std::string::npos);
  EXPECT_NE(post_shown.find("\xE2\x80\xA6"), std::string::npos);
  EXPECT_NE(pre_shown.find("name"), std::string::npos);
  EXPECT_NE(post_shown.find("a rath"), std::string::npos);
  // With 0 in place of 60, the label still holds the ellipsis rather than being empty.
  auto none = label_doc({text, "Arial", "#000", core::EllipsisStyle::Post, false, 0, 20, 0, 0});
  EXPECT_NE(
      std::string(none.child("g").child("text").child("tspan").text().get()).find("\xE2\x80\xA6"),
      std::string::npos);
}

TEST(TextLabel, MarkupInTextAndFontFamilyStaysWellFormed) {
  auto doc = label_doc(
      {"<b>&amp;", "x\" onload=\"y", "#000", core::EllipsisStyle::Pre, false, 500, 20, 0, 0});
  pugi::xml_node text = doc.child("g").child("text");
  // The attribute reads back exactly as given, quotes included, so they were escaped and no onload
  // attribute was created.
  EXPECT_STREQ(text.attribute("font-family").value(), "x\" onload=\"y, Arial");
  EXPECT_FALSE(text.attribute("onload"));
  EXPECT_NE(std::string(text.child("tspan").text().get()).find("<b>&amp;"), std::string::npos);
}

}  // namespace
}  // namespace plotforge::charts
