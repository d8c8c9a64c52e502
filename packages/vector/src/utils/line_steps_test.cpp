/*
 * Checks that walking a line with LineSteps in small resumable chunks reproduces measure_text
 * exactly. Every text a caller could build from step boundaries is compared, with and without the
 * closing character appended. The families include an alias and an unknown name, which falls back
 * to the default font.
 */
#include "vector/line_steps.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vector/measure_text.hpp"

namespace plotforge::vector {
namespace {

constexpr char32_t kEllipsis = 0x2026;
constexpr std::string_view kEllipsisText = "\xE2\x80\xA6";

float measured(std::string_view family, const std::string& text, float scale) {
  auto size = measure_text(family, text, scale, scale);
  EXPECT_TRUE(size.has_value());
  return size ? size->width : -1.0f;
}

// Walks `text` from `byte` in chunks of `chunk` steps; returns the steps.
std::vector<LineStep> walk(const LineSteps& line, std::size_t byte, std::size_t chunk) {
  std::vector<LineStep> all;
  // Chunks of 3 force Position to resume across reads, so kerning across chunk boundaries is
  // tested.
  std::vector<LineStep> buffer(chunk);
  auto at = LineSteps::start_at(byte);
  // read returns 0 only once the text is used up.
  while (const std::size_t n = line.read(at, buffer, true))
    all.insert(all.end(), buffer.begin(), buffer.begin() + n);
  return all;
}

// Every prefix and suffix of the text, with and without the closing
// character, measured from one walk each, against measure_text of that text.
TEST(LineSteps, WidthsOfPrefixesAndSuffixesAreMeasureTextsBitForBit) {
  const std::string texts[] = {"AVATAR To Wally.", "a\xC3\xA9 \xE4\xB8\xAD\xCC\x81V",
                               "ab\xE2\x80"
                               "cd\xFF"};  // malformed UTF-8 too
  for (const char* family : {"Arial", "Liberation Serif", "No Such Family"}) {
    // The scales include a fraction and a large value, and the comparisons below use exact
    // equality rather than a tolerance.
    for (const float scale : {15.0f, 7.5f, 1638.4f}) {
      for (const std::string& text : texts) {
        auto line = line_steps(family, text, scale, kEllipsis);
        ASSERT_TRUE(line.has_value());
        // The closing width must equal the closing text measured on its own.
        EXPECT_EQ(line->closing_width(), measured(family, std::string(kEllipsisText), scale));
        std::size_t start = 0;
        while (start < text.size()) {
          const std::vector<LineStep> steps = walk(*line, start, 3);
          float caret = 0.0f;
          std::size_t end = start;
          for (std::size_t i = 0; i < steps.size(); ++i) {
            // The first step is flagged, so the caret starts without kerning.
            caret = caret_after(caret, steps[i], i == 0);
            end += steps[i].bytes;
            const std::string part = text.substr(start, end - start);
            ASSERT_EQ(line_width(caret), measured(family, part, scale)) << part;
            // width_with_closing adds the closing character after the last step, using that step's
            // stored closing kerning.
            ASSERT_EQ(line->width_with_closing(caret, steps[i].closing_kerning),
                      measured(family, part + std::string(kEllipsisText), scale))
                << part;
            ASSERT_EQ(line->closing_kerning(steps[i]), steps[i].closing_kerning);
          }
          EXPECT_EQ(end, text.size());
          // The next start is the next step boundary, one byte on for a malformed byte. Stepping
          // one byte when no steps came back keeps the loop from repeating the same start forever.
          start += steps.empty() ? 1 : steps[0].bytes;
        }
      }
    }
  }
}

TEST(LineSteps, EmptyTextHasNoSteps) {
  auto line = line_steps("Arial", "", 12, kEllipsis);
  ASSERT_TRUE(line.has_value());
  LineStep buffer[4];
  auto at = LineSteps::start_at(0);
  EXPECT_EQ(line->read(at, buffer, true), 0u);
}

}  // namespace
}  // namespace plotforge::vector
