#include <core/unicode_case.hpp>

#include <string>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

TEST(UnicodeLower, MapsEveryScriptNotJustAscii) {
  const struct {
    const char* text;
    const char* want;
  } cases[] = {
      {"VUL\u212AAN", "vulkan"},               // Kelvin sign
      {"Gr\u00C4\u00DFE", "gr\u00E4\u00DFe"},  // sharp s has no lower-case change
      {"\u0130X", "i\u0307x"},                 // dotted capital I: two code points
      {"\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},  // final sigma
      {"\u01C5", "\u01C6"},                                      // title-case digraph
      {"already lower", "already lower"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(unicode_lower(c.text), c.want) << c.text;
}

TEST(UnicodeLower, LongTextOutgrowsTheStackBuffer) {
  std::string text(300, 'A');
  text += "\u212A";
  EXPECT_EQ(unicode_lower(text), std::string(300, 'a') + "k");
}

TEST(UnicodeLower, IllFormedTextLowersOnlyAscii) {
  EXPECT_EQ(unicode_lower("AB\xFF\xC3"), "ab\xFF\xC3");
}

}  // namespace
}  // namespace plotforge::core
