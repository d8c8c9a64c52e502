/*
 * Checks the text written for Element trees: self-closing empty elements, attributes in name order
 * with replacement, quote choice and escaping in values and text, one child per line, and leaving
 * out elements with non-finite numbers. Each written document is also checked for well-formedness.
 */
#include "vector/element.hpp"

#include <gtest/gtest.h>

#include <limits>

#include <vector_testing/xml_check.hpp>

namespace plotforge::vector {
namespace {

// An element with no drawable children closes itself with "/>".
TEST(SvgText, ElementWithoutChildrenIsSelfClosing) {
  Element rect("rect");
  EXPECT_EQ(testing::written(rect), "<rect/>");
  rect.set_number("x", 1.5f);
  EXPECT_EQ(testing::written(rect), "<rect x=\"1.5\"/>");
}

// Order is by byte value, so upper-case "Z" precedes every lower-case name, and "fill" precedes
// "fill-opacity" as its prefix; the second "fill" replaces "red" in place.
TEST(SvgText, AttributesSortedByNameAndReplaced) {
  Element e("rect");
  e.set("stroke-width", "1px").set("fill-opacity", "0").set("fill", "red").set("Z", "1");
  e.set("stroke-opacity", "1").set("fill", "blue");
  EXPECT_EQ(
      testing::written(e),
      "<rect Z=\"1\" fill=\"blue\" fill-opacity=\"0\" stroke-opacity=\"1\" stroke-width=\"1px\"/>");
}

// Values use double quotes unless they contain one, then single quotes; a value holding both kinds
// is dropped. "&" and "<" are escaped, ">" is not.
TEST(SvgText, QuotingAndEscapesOfAttributeValues) {
  struct Case {
    const char* value;
    const char* written;  // empty: the attribute is left out
  };
  // 0x1F is a control byte and becomes U+FFFD, 0x7F passes as a character XML allows, C2 B3 is a
  // valid two-byte sequence, and lone 0xFF or 0x80 bytes are each replaced.
  const Case cases[] = {
      {"plain", " a=\"plain\""}, {"say \"hi\"", " a='say \"hi\"'"},    {"it's", " a=\"it's\""},
      {"both \" and '", ""},     {"A&B <c>", " a=\"A&amp;B &lt;c>\""}, {"\"&\"", " a='\"&amp;\"'"},
      {"", " a=\"\""},
      // Long values, as of a polyline's points, with the one telling byte past
      // the first eight, past the first sixteen and in the short tail.
      {"0,1 2,3 4\"5 6,7 8,9", " a='0,1 2,3 4\"5 6,7 8,9'"},
      {"0,1 2,3 4,5 6,7 8,9'", " a=\"0,1 2,3 4,5 6,7 8,9'\""},
      {"0123456789a<cdefx", " a=\"0123456789a&lt;cdefx\""},
      {"01234567\x1F" "89abcdef", " a=\"01234567\xEF\xBF\xBD" "89abcdef\""},
      {"01234567\x7F" "89abcdef", " a=\"01234567\x7F" "89abcdef\""},
      {"0123456789ab\xC2\xB3" "cdef\xFF", " a=\"0123456789ab\xC2\xB3" "cdef\xEF\xBF\xBD\""},
      {"0123456789abcdef01234&67", " a=\"0123456789abcdef01234&amp;67\""},
      {"0123456789abcdef0123\x80" "567", " a=\"0123456789abcdef0123\xEF\xBF\xBD" "567\""},
  };
  for (const Case& c : cases) {
    Element e("text");
    e.set("a", c.value);
    std::string svg = testing::written(e);
    EXPECT_EQ(svg, std::string("<text") + c.written + "/>") << c.value;
    EXPECT_WELL_FORMED(svg);
  }
}

// Text escapes ">" as well, but keeps both quote characters. ED A0 80 decodes to a surrogate, so
// it is rejected; the writer then skips one byte and the two continuation bytes also fail, giving
// three replacements.
TEST(SvgText, TextNodesEscapeMarkupCharacters) {
  struct Case {
    const char* text;
    const char* written;
  };
  const Case cases[] = {
      {"Tom & Jerry", "Tom &amp; Jerry"},
      {"a<b>c", "a&lt;b&gt;c"},
      {"10\xC2\xB3 \"q\" 'p'", "10\xC2\xB3 \"q\" 'p'"},
      // Bytes XML cannot carry become U+FFFD instead of breaking the document.
      {"bad\x01\xFF", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) {
    Element e("text");
    e.add_text(c.text);
    std::string svg = testing::written(e);
    EXPECT_EQ(svg, std::string("<text>\n") + c.written + "\n</text>");
    EXPECT_WELL_FORMED(svg);
  }
}

// Every child starts on a new line, and the closing tag follows on its own line, at every level of
// nesting.
TEST(SvgText, ChildrenOnLinesOfTheirOwn) {
  Element g("g");
  Element inner("g");
  inner.add(Element("rect"));
  g.add(std::move(inner)).add(Element("circle"));
  EXPECT_EQ(testing::written(g), "<g>\n<g>\n<rect/>\n</g>\n<circle/>\n</g>");
}

// A NaN from set_number and an infinity inside AttributeText both mark their elements undrawable;
// only the finite rect is written.
TEST(SvgText, NonFiniteNumbersLeaveTheElementOut) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  Element g("g");
  Element bad("rect");
  bad.set_number("x", nan);
  Element worse("polygon");
  worse.set("points", AttributeText().number(1.0f).text(",").number(-inf));
  Element good("rect");
  good.set_number("x", 2.0f);
  EXPECT_FALSE(bad.drawable());
  EXPECT_FALSE(worse.drawable());
  g.add(std::move(bad)).add(std::move(worse)).add(std::move(good));
  std::string svg = testing::written(g);
  EXPECT_EQ(svg, "<g>\n<rect x=\"2\"/>\n</g>");
  // The non-finite value leaves no trace as text.
  EXPECT_EQ(svg.find("nan"), std::string::npos);

  // When every child is skipped, the parent writes as if it had none.
  Element only("g");
  Element broken("circle");
  broken.set_number("r", inf);
  only.add(std::move(broken));
  EXPECT_EQ(testing::written(only), "<g/>");
}

}  // namespace
}  // namespace plotforge::vector
