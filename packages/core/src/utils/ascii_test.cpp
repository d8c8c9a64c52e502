/*
 * Tests the ASCII helpers at their edges: lowering and case-blind comparison leave non-ASCII bytes
 * alone, trimming removes only spaces and tabs, and hex_value rejects the bytes just outside each
 * digit range.
 */
#include <core/ascii.hpp>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

TEST(Ascii, LowersOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("Info,Plotforge=DEBUG"), "info,plotforge=debug");
  // The bytes of "Ä" and the Kelvin sign stay as they are.
  EXPECT_EQ(ascii_lower("\xc3\x84X\xe2\x84\xaa"), "\xc3\x84x\xe2\x84\xaa");
  EXPECT_EQ(ascii_lower(""), "");
}

TEST(Ascii, TrimsSpacesAndTabsOnly) {
  EXPECT_EQ(trim_blanks(" \t a b\t "), "a b");
  EXPECT_EQ(trim_blanks(" \t "), "");
  EXPECT_EQ(trim_blanks("\na\r"), "\na\r");
}

TEST(Ascii, ComparesWithoutRegardToAsciiCase) {
  EXPECT_TRUE(ascii_iequals("Application", "aPPLICATION"));
  EXPECT_FALSE(ascii_iequals("json", "jsonx"));
  EXPECT_FALSE(ascii_iequals("\xc3\x84", "\xc3\xa4"));
  EXPECT_TRUE(ascii_iequals("", ""));
}

TEST(Ascii, HexDigitsOfEitherCase) {
  EXPECT_EQ(hex_value('0'), 0);
  EXPECT_EQ(hex_value('9'), 9);
  EXPECT_EQ(hex_value('a'), 10);
  EXPECT_EQ(hex_value('F'), 15);
  // Each byte here sits right beside one of the digit or letter ranges, or lies outside ASCII, so
  // each must give -1.
  for (char c : {'/', ':', '@', 'G', '`', 'g', ' ', '\xc3'}) EXPECT_EQ(hex_value(c), -1) << c;
}

}  // namespace
}  // namespace plotforge::core
