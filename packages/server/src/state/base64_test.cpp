/*
 * Checks the codec against OpenSSL's standard base64 with the alphabet translated, round-trips
 * random data, and pins the exact message for each refused form.
 */
#include "state/base64.hpp"

#include <random>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace plotforge::server::base64 {
namespace {

TEST(Base64, EncodesLikeTheStandardCodecWithTheUrlAlphabet) {
  // A fixed seed keeps the rounds repeatable, and lengths 0 to 39 cover every remainder of three.
  std::mt19937 rng(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> bytes(rng() % 40);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    // One byte more than the encoded length holds the NUL that EVP_EncodeBlock writes after its
    // output; n excludes it.
    std::string standard(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(standard.data()), bytes.data(),
                                  static_cast<int>(bytes.size()));
    standard.resize(static_cast<std::size_t>(n));
    // The standard and URL-safe alphabets differ only in these two characters.
    for (char& c : standard) c = c == '+' ? '-' : c == '/' ? '_' : c;
    const std::string encoded = encode(bytes);
    ASSERT_EQ(encoded, standard);
    auto back = decode(encoded);
    ASSERT_TRUE(back) << encoded << ": " << back.error().message;
    EXPECT_EQ(*back, bytes);
  }
}

TEST(Base64, RefusesEveryNonCanonicalForm) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"NW4FCpuS344", "Invalid padding"},
      {"NW4FCpuS344==", "Encoded text cannot have a 6-bit remainder."},
      {"NW4FCpuS3 4=", "Invalid byte 32, offset 9."},
      {"NW4FCpuS344 ", "Invalid byte 32, offset 11."},
      // Length 13: a remainder of 1 whose last byte is in the alphabet.
      {"NW4FCpuS344=A", "Encoded text cannot have a 6-bit remainder."},
      {"NW4+CpuS344=", "Invalid byte 43, offset 3."},
      {"NW4/CpuS344=", "Invalid byte 47, offset 3."},
      {"NW4=CpuS344=", "Invalid byte 61, offset 3."},
      {"A===", "Invalid byte 61, offset 1."},
      {"AA=A", "Invalid byte 61, offset 2."},
      {"AAA=AAAA", "Invalid byte 61, offset 3."},
      {"AA=", "Invalid padding"},
      {"AA", "Invalid padding"},
      {"AB==", "Invalid last symbol 66, offset 1."},
      {"AAB=", "Invalid last symbol 66, offset 2."},
      {"NW4FCpuS345=", "Invalid last symbol 53, offset 10."},
      {"A", "Encoded text cannot have a 6-bit remainder."},
      {"+", "Invalid byte 43, offset 0."},
  };
  for (const auto& c : cases) {
    auto r = decode(c.text);
    // A case that decodes is reported and skipped, since error() needs a failed result.
    if (r) {
      ADD_FAILURE() << c.text << " decoded";
      continue;
    }
    EXPECT_EQ(r.error().message, c.message) << c.text;
  }
  // The empty text decodes to no bytes rather than to an error, and "AAAA" is one full group
  // giving three zero bytes.
  auto empty = decode("");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  EXPECT_EQ(decode("AAAA")->size(), 3u);
}

}  // namespace
}  // namespace plotforge::server::base64
