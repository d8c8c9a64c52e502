/*
 * Table test of each ServerError kind's display text, debug text and status, plus a check that Io
 * keeps the raw OS error code.
 */
#include <server/error.hpp>

#include <gtest/gtest.h>

namespace plotforge::server {
namespace {

// The Core row shows nesting: the inner CoreError supplies its own prefix and debug form inside
// the outer one.
TEST(ServerError, DisplayDebugAndStatusOfEachVariant) {
  const struct {
    ServerError error;
    const char* display;
    const char* debug;
    unsigned status;
  } cases[] = {
      {ServerError::cache("chart"), "Cache Error: chart Not found in Cache", R"(Cache("chart"))",
       404},
      {ServerError::request("bad \"x\""), "Request Error: bad \"x\"", R"(Request("bad \"x\""))",
       400},
      {ServerError::with_text(ServerErrorKind::Base64, "Invalid symbol 33, offset 0."),
       "Base64 Error: Invalid symbol 33, offset 0.", R"(Base64("Invalid symbol 33, offset 0."))",
       400},
      {ServerError::with_text(ServerErrorKind::QueryText, "missing field `ids`"),
       "QueryText Error: missing field `ids`", "QueryText(\"missing field `ids`\")", 400},
      {ServerError::charts("Invalid Matrix Shape"), "Charts Error: Invalid Matrix Shape",
       R"(Charts("Invalid Matrix Shape"))", 500},
      {ServerError::spectral_graphs("m"), "SpectralGraph Error: m", R"(SpectralGraphs("m"))", 500},
      {ServerError::with_text(ServerErrorKind::Img, "m"), "Image Error: m", R"(Img("m"))", 500},
      {ServerError::with_text(ServerErrorKind::Graphics, "m"), "Graphics Error: m",
       R"(Graphics("m"))", 500},
      {ServerError::core(core::CoreError::histogram("Invalid Histogram Length: 4")),
       "Core Error: Histogram Error: Invalid Histogram Length: 4",
       R"(Core(Histogram("Invalid Histogram Length: 4")))", 500},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_string(c.error), c.display);
    EXPECT_EQ(debug_string(c.error), c.debug);
    // A failing status check prints the display text to show which row failed.
    EXPECT_EQ(status_of(c.error), c.status) << c.display;
  }
}

TEST(ServerError, IoKeepsTheOsErrorAndShowsItsMessage) {
  // The expected message is the generic category's wording for ENOENT. The payload keeps the
  // error_code itself, not only its text.
  auto e = ServerError::io(std::error_code(ENOENT, std::generic_category()));
  EXPECT_EQ(to_string(e), "IO Error: No such file or directory (os error 2)");
  EXPECT_EQ(status_of(e), 500u);
  EXPECT_EQ(std::get<std::error_code>(e.payload).value(), ENOENT);
}

}  // namespace
}  // namespace plotforge::server
