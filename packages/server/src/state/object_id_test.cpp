/*
 * Pins the identifier layout: a known key and its text, the words inside graph identifiers, and
 * the Base64 errors decode_key reports for bad or short texts.
 */
#include "state/object_id.hpp"

#include <gtest/gtest.h>

#include "state/base64.hpp"

namespace plotforge::server::object_id {
namespace {

// Expects a Base64 refusal and returns its printed form; a success yields an empty string, so the
// caller's comparison fails instead of reading error().
std::string base64_message(const core::Expected<std::uint64_t, ServerError>& r) {
  EXPECT_FALSE(r);
  if (r) return "";
  EXPECT_EQ(r.error().kind, ServerErrorKind::Base64);
  return to_string(r.error());
}

TEST(ObjectId, WorkedExampleAndGraphIdentifiers) {
  EXPECT_EQ(encode_key(0x356E050A9B92DF8EULL), "NW4FCpuS344=");
  EXPECT_EQ(parse("NW4FCpuS344=").value(), 0x356E050A9B92DF8EULL);

  const std::uint64_t histograms[] = {0x0102030405060708ULL, 0xFFFFFFFFFFFFFFFFULL};
  auto ids = encode_graph_ids(histograms, 0, 0, 0);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_EQ(ids[0].size(), 44u);
  auto bytes = base64::decode(ids[0]);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 32u);
  // Gate and axis keys of 0 leave bytes 8 to 31 zero; byte 0 is the top byte of the first
  // histogram key.
  for (std::size_t i = 8; i < 32; ++i) EXPECT_EQ((*bytes)[i], 0) << i;
  EXPECT_EQ((*bytes)[0], 0x01);

  auto shared = encode_graph_ids(histograms, 11, 22, 33);
  for (const std::string& id : shared) {
    EXPECT_EQ(decode_key(id, 1).value(), 11u);
    EXPECT_EQ(decode_key(id, 2).value(), 22u);
    EXPECT_EQ(decode_key(id, 3).value(), 33u);
  }
  EXPECT_EQ(decode_key(shared[1]).value(), 0xFFFFFFFFFFFFFFFFULL);
  // A graph identifier also reads as an object identifier: its histogram.
  core::GetChartRequest chart;
  chart.id = shared[0];
  EXPECT_EQ(key(chart).value(), 0x0102030405060708ULL);

  const std::uint64_t words[] = {0x0102030405060708ULL, 1};
  // The second word, 1, becomes seven zero bytes and then 1.
  EXPECT_EQ(join_words(words),
            (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 0, 0, 0, 1}));
}

TEST(ObjectId, RefusedTexts) {
  EXPECT_EQ(base64_message(parse("NW4FCpuS344")), "Base64 Error: Invalid padding");
  EXPECT_EQ(base64_message(parse("NW4FCpuS+44=")), "Base64 Error: Invalid byte 43, offset 8.");
  // "AAAA" is valid base64 but only 3 bytes, short of the 8 that word 0 needs; the empty text
  // decodes to 0 bytes and fails the same way.
  EXPECT_EQ(base64_message(parse("AAAA")),
            "Base64 Error: Identifier too short: 3 bytes, word 0 needs 8");
  EXPECT_EQ(base64_message(parse("")),
            "Base64 Error: Identifier too short: 0 bytes, word 0 needs 8");
  // An object identifier has no words 1 to 3.
  EXPECT_EQ(base64_message(decode_key("NW4FCpuS344=", 1)),
            "Base64 Error: Identifier too short: 8 bytes, word 1 needs 16");
}

}  // namespace
}  // namespace plotforge::server::object_id
