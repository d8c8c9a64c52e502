/*
 * Checks ContentKey and siphash13 against an independent SipHash-1-3 computed through OpenSSL's
 * EVP_MAC interface. The worked examples pin the byte stream that text, u32 and f32 writes
 * produce. The float tests show that signed zeros and subnormals keep distinct keys, and the run
 * test checks that the bulk f32s and f64s writes hash like element-wise ones. The last test cuts
 * random byte streams into mixed u64, u32, bytes and u8 writes and expects the same key as hashing
 * the whole stream at once.
 */
#include "core/content_key.hpp"

#include <bit>
#include <random>
#include <vector>

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

namespace plotforge::core {
namespace {

// SipHash-1-3 with the zero key as OpenSSL computes it (an independent
// implementation to compare against).
std::uint64_t openssl_siphash13(const std::vector<std::uint8_t>& data) {
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "SIPHASH", nullptr);
  // gtest's ASSERT macros only work in functions returning void, so this helper checks with EXPECT
  // and carries on.
  EXPECT_NE(mac, nullptr);
  EVP_MAC_CTX* ctx = EVP_MAC_CTX_new(mac);
  // One compression round and three finalization rounds make SipHash-1-3, and a size of 8 asks for
  // the 64-bit tag.
  unsigned int c_rounds = 1, d_rounds = 3;
  size_t size = 8;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_C_ROUNDS, &c_rounds),
      OSSL_PARAM_construct_uint(OSSL_MAC_PARAM_D_ROUNDS, &d_rounds),
      OSSL_PARAM_construct_size_t(OSSL_MAC_PARAM_SIZE, &size),
      OSSL_PARAM_construct_end(),
  };
  const unsigned char key[16] = {};
  EXPECT_EQ(EVP_MAC_init(ctx, key, sizeof key, params), 1);
  EXPECT_EQ(EVP_MAC_update(ctx, data.data(), data.size()), 1);
  unsigned char out[8];
  size_t out_len = 0;
  EXPECT_EQ(EVP_MAC_final(ctx, out, &out_len, sizeof out), 1);
  EVP_MAC_CTX_free(ctx);
  EVP_MAC_free(mac);
  std::uint64_t v = 0;
  // The tag bytes are read little-endian, with out[0] lowest, to match the uint64 that siphash13
  // returns.
  for (int i = 7; i >= 0; --i) v = v << 8 | out[i];
  return v;
}

TEST(ContentKey, WorkedExamples) {
  ContentKey image;
  image.text("a");
  image.text("b");
  image.text("png");
  EXPECT_EQ(image.finish(), 0x356E050A9B92DF8EULL);
  EXPECT_EQ(siphash13(std::vector<std::uint8_t>{0x61, 0xFF, 0x62, 0xFF, 0x70, 0x6E, 0x67, 0xFF}),
            0x356E050A9B92DF8EULL);

  // res 2, values 1.0 and 0.0: the 26 bytes of the histogram stream.
  const std::vector<std::uint8_t> stream = {
      0x02, 0x00, 0x00, 0x00,                                             // res
      0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0xE9, 0xFF, 0x01,   // 1.0
      0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x6A, 0xFF, 0x01};  // 0.0
  ContentKey histogram;
  histogram.u32(2);
  histogram.f32(1.0f);
  histogram.f32(0.0f);
  // The stream is 4 + 11 + 11 = 26 bytes: the u32 writes four bytes and each f32 eleven, and the
  // incremental key must equal the flat hash of those bytes.
  EXPECT_EQ(histogram.finish(), siphash13(stream));
}

TEST(ContentKey, FloatDecompositionKeepsTheBits) {
  // key_of picks f32 or f64 from the argument's size, so one lambda covers both widths.
  auto key_of = [](auto v) {
    ContentKey k;
    if constexpr (sizeof v == 4)
      k.f32(v);
    else
      k.f64(v);
    return k.finish();
  };
  // Signed zeros compare equal as values but differ in sign, and the key keeps them apart.
  EXPECT_NE(key_of(0.0f), key_of(-0.0f));
  EXPECT_NE(key_of(0.0), key_of(-0.0));
  // A subnormal's mantissa is doubled, so it differs from the normal value
  // with the same mantissa bits.
  EXPECT_NE(key_of(std::numeric_limits<float>::denorm_min()), key_of(0.0f));
  // f64 1.0: mantissa 2^52, exponent -52, sign +1.
  std::vector<std::uint8_t> one = {0, 0, 0, 0, 0, 0, 0x10, 0, 0xCC, 0xFF, 0x01};
  EXPECT_EQ(key_of(1.0), siphash13(one));
}

TEST(ContentKey, RunsHashLikeSingleItems) {
  std::mt19937 rng(5);
  std::vector<float> floats(1000);
  std::vector<double> doubles(333);
  for (auto& f : floats) f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
  // mt19937 yields 32 bits per call, so two draws fill a double; random bit patterns can include
  // NaNs, infinities and subnormals.
  for (auto& d : doubles) d = std::bit_cast<double>(std::uint64_t{rng()} << 32 | rng());
  for (std::uint8_t lead = 0; lead < 8; ++lead) {  // every tail offset before the run
    ContentKey one, run;
    for (std::uint8_t b = 0; b < lead; ++b) one.u8(b), run.u8(b);
    for (float f : floats) one.f32(f);
    for (double d : doubles) one.f64(d);
    // The bulk writes must hash exactly as the element-wise writes above, wherever the run starts
    // within SipHash's 8-byte word.
    run.f32s(floats);
    run.f64s(doubles);
    EXPECT_EQ(one.finish(), run.finish()) << int(lead);
  }
}

TEST(ContentKey, MatchesOpenSslOnRandomInputsAndSplits) {
  std::mt19937_64 rng(12345);
  for (int round = 0; round < 300; ++round) {
    // Lengths run from 0 to 99, so the empty input can occur too.
    std::vector<std::uint8_t> data(rng() % 100);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    const std::uint64_t want = openssl_siphash13(data);
    ASSERT_EQ(siphash13(data), want) << data.size();
    // The same stream cut into random writes of every kind hashes the same.
    ContentKey split;
    std::size_t i = 0;
    while (i < data.size()) {
      const std::size_t left = data.size() - i;
      const unsigned choice = rng() % 4;
      // le reads n bytes little-endian and advances i, so u64 and u32 must emit their bytes in
      // that order for the split key to match.
      auto le = [&](int n) {
        std::uint64_t v = 0;
        for (int b = n - 1; b >= 0; --b) v = v << 8 | data[i + b];
        i += n;
        return v;
      };
      // Wide writes happen only when enough bytes remain; otherwise the last branch takes one
      // byte, so the loop keeps advancing except on a zero-length bytes call.
      if (choice == 0 && left >= 8) {
        split.u64(le(8));
      } else if (choice == 1 && left >= 4) {
        split.u32(static_cast<std::uint32_t>(le(4)));
      } else if (choice == 2) {
        const std::size_t n = rng() % (left + 1);
        split.bytes({data.data() + i, n});
        i += n;
      } else {
        split.u8(data[i++]);
      }
    }
    ASSERT_EQ(split.finish(), want) << data.size();
  }
}

}  // namespace
}  // namespace plotforge::core
