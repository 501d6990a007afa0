// Our ZUC-128 against Intel's ipsec-mb on seeded random keys, IVs, messages and
// splits. Long messages drive every S-box entry and the batched generator.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "crypto/sm/zuc/zuc.h"
#include "crypto/sm/zuc/zuc_context.h"
#include "tests/crypto/sm/zuc/ipsec_mb_zuc.h"
#include "tests/support/vector_file.h"

namespace smx {
namespace {

using test::IpsecMbZuc;
using test::ToHex;
using Bytes = std::vector<uint8_t>;

// Fills len bytes from the low 8 bits of successive generator outputs, so a given seed and call
// order always give the same keys, IVs and messages.
Bytes RandomBytes(std::mt19937& rng, size_t len) {
  Bytes b(len);
  for (auto& byte : b) byte = static_cast<uint8_t>(rng());
  return b;
}

TEST(ZucCrossCheckTest, RandomMessagesInRandomPieces) {
  IpsecMbZuc imb;
  ASSERT_TRUE(imb.ok());
  // A fixed seed makes a failing trial reproducible; the trial number and length printed on
  // failure identify it.
  std::mt19937 rng(20240109);
  for (int trial = 0; trial < 300; ++trial) {
    const Bytes key = RandomBytes(rng, kZucKeyLen);
    const Bytes iv = RandomBytes(rng, kZucIvLen);
    // Mostly short messages, some up to the library's limit.
    const size_t len = trial % 10 == 0 ? 1 + rng() % IpsecMbZuc::kMaxLen : 1 + rng() % 300;
    const Bytes message = RandomBytes(rng, len);
    Bytes expected(len);
    ASSERT_TRUE(imb.Encrypt(key.data(), iv.data(), message.data(), expected.data(), len));

    ZucContext ctx;
    ASSERT_TRUE(ctx.Init(key.data(), key.size(), iv.data(), iv.size()));
    Bytes got(len);
    size_t pos = 0;
    while (pos < len) {
      // A piece can be zero bytes when rng() % 150 is 0, which exercises empty calls, and lengths
      // up to 149 split the stream at arbitrary byte offsets, so the result only matches if the
      // context resumes mid-word correctly.
      const size_t piece = std::min<size_t>(len - pos, rng() % 150);
      ASSERT_TRUE(ctx.Process({message.data() + pos, piece}, {got.data() + pos, piece}));
      pos += piece;
    }
    // Comparing hex text makes a mismatch print readable bytes.
    ASSERT_EQ(ToHex(got), ToHex(expected)) << "trial " << trial << ", length " << len;
  }
}

TEST(ZucCrossCheckTest, KeystreamWordsMatch) {
  IpsecMbZuc imb;
  ASSERT_TRUE(imb.ok());
  std::mt19937 rng(926);
  // Integer division drops any remainder, so the zero buffer never exceeds the library's limit.
  constexpr size_t kWords = IpsecMbZuc::kMaxLen / 4;
  for (int trial = 0; trial < 20; ++trial) {
    const Bytes key = RandomBytes(rng, kZucKeyLen);
    const Bytes iv = RandomBytes(rng, kZucIvLen);
    // Encrypting zeros yields the keystream itself, because XOR with zero leaves each keystream
    // byte unchanged.
    const Bytes zeros(kWords * 4, 0);
    Bytes expected(zeros.size());
    ASSERT_TRUE(imb.Encrypt(key.data(), iv.data(), zeros.data(), expected.data(), zeros.size()));

    ZucState st;
    ZucInitState(&st, key.data(), iv.data());
    std::vector<uint32_t> words(kWords);
    ZucGenerateWords(&st, words.data(), words.size());
    Bytes got;
    for (uint32_t z : words) {
      // Each word goes out most significant byte first, so 0x0A0B0C0D becomes 0A 0B 0C 0D.
      for (int shift = 24; shift >= 0; shift -= 8) got.push_back(static_cast<uint8_t>(z >> shift));
    }
    ASSERT_EQ(ToHex(got), ToHex(expected)) << "trial " << trial;
  }
}

}  // namespace
}  // namespace smx
