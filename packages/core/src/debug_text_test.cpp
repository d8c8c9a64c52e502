/*
 * Table test of debug_quote over empty and plain text, the five named escapes, the hex form of
 * control bytes and DEL, both NUL modes and unchanged high bytes. It ends with two debug_form
 * calls.
 */
#include <core/debug_text.hpp>

#include <gtest/gtest.h>

namespace plotforge::core {
namespace {

using namespace std::string_view_literals;

TEST(DebugText, QuotesAndEscapesEachKindOfByte) {
  const struct {
    std::string_view text;
    NulEscape nul;
    const char* quoted;
  } cases[] = {
      {""sv, NulEscape::Hex, R"("")"},
      {"plain text"sv, NulEscape::Hex, R"("plain text")"},
      {"\"\\\t\n\r"sv, NulEscape::Hex, R"("\"\\\t\n\r")"},
      {"\x01\x1f\x7f"sv, NulEscape::Hex, R"("\u{1}\u{1f}\u{7f}")"},
      {"a\0b"sv, NulEscape::Hex, R"("a\u{0}b")"},
      {"a\0b"sv, NulEscape::Short, R"("a\0b")"},
      {"\x01"sv, NulEscape::Short, R"("\u{1}")"},
      // UTF-8 and the other high bytes are copied unchanged, never escaped.
      {"\xc3\xa9 \xff"sv, NulEscape::Hex, "\"\xc3\xa9 \xff\""},
  };
  for (const auto& c : cases) {
    // The expected text is streamed on failure, so the failing case can be told apart.
    EXPECT_EQ(debug_quote(c.text, c.nul), c.quoted) << c.quoted;
  }
  // Called without a NulEscape, so the declared default applies. Only the quote escaping inside
  // the name(...) form is checked.
  EXPECT_EQ(debug_form("Histogram", "bad \"x\""), R"(Histogram("bad \"x\""))");
  EXPECT_EQ(debug_form("Charts", "\0"sv, NulEscape::Short), R"(Charts("\0"))");
}

}  // namespace
}  // namespace plotforge::core
