/*
 * Checks that read_f32_common agrees with read_f32 on every listed token: the same success, the
 * same float bits, the same stopping offset and, on failure, the same error.
 */
#include "json/reader.hpp"

#include <bit>
#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace plotforge::core::json {
namespace {

// The in-line reading of common tokens must give what the full reader gives:
// the same bits, the same stop, the same error.
TEST(ReaderNumbers, CommonTokensReadAsTheFullReaderReadsThem) {
  // The tokens sit on both sides of the in-line limits (15 against 16 significant digits, a
  // fraction, an exponent), and malformed ones must reach read_f32 unchanged.
  const char* tokens[] = {
      "0",
      "-0",
      "7",
      "-7",
      "4123",
      "123456789012345",
      "1234567890123456",
      "16777217",
      "0.5",
      "-0.5",
      "0.1",
      "0.30000000000000004",
      "1234.56",
      "-4999.99",
      "0.000001",
      "0.000000000000001",
      "0.0000000000000001",
      "99999999.9999999",
      "9999999.99999999",
      "3.4028235e38",
      "1e5",
      "1E-3",
      "01",
      "00.5",
      "1.",
      "-",
      "-.5",
      ".5",
      "x",
      "",
      "12,",
      "5]",
      "  42 ",
      "123456789012345678901234",
      "1.5x",
      "340282356779733661637539395458142568448",
  };
  for (const char* token : tokens) {
    SCOPED_TRACE(std::string("token \"") + token + "\"");
    Reader full(token), common(token);
    // Both outputs start at the same value, so a call that fails without writing still compares
    // equal.
    float a = 1.25f, b = 1.25f;
    const bool ok_a = full.read_f32(a);
    const bool ok_b = common.read_f32_common(b);
    ASSERT_EQ(ok_a, ok_b);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(a), std::bit_cast<std::uint32_t>(b));
    EXPECT_EQ(full.offset(), common.offset());
    ASSERT_EQ(full.failed(), common.failed());
    if (!ok_a) {
      EXPECT_EQ(std::move(full).take_error(), std::move(common).take_error());
    }
  }
}

}  // namespace
}  // namespace plotforge::core::json
