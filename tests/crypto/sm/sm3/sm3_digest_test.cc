// The second, self-contained SM3: known answers, agreement with SM3 and with
// the OpenSSL package, its own calling rules and its 64-bit byte count.
#include "crypto/sm/sm3/sm3_digest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/sm/sm3/sm3.h"
#include "tests/crypto/sm/sm3/test_helpers.h"
#include "tests/support/vector_file.h"

namespace smx::test {
namespace {

Bytes ToBytes(const uint32_t words[8]) {
  uint8_t md[32];
  EXPECT_EQ(_ConvertSM3DigestData2Bytes(words, md), 1);
  return Bytes(md, sizeof(md));
}

// Digest with the message fed in pieces whose sizes cycle through `sizes`;
// the last piece goes to _SM3_DigestFinal.
Bytes Digest(const std::vector<uint8_t>& msg, const std::vector<size_t>& sizes) {
  SM3_DIGEST_CTX ctx;
  EXPECT_EQ(_SM3_DigestInit(&ctx), 1);
  size_t off = 0;
  size_t i = 0;
  uint64_t n = std::min(sizes[0], msg.size());
  while (off + n < msg.size()) {
    EXPECT_EQ(_SM3_DigestUpdate(&ctx, msg.data() + off, &n), 1);
    off += n;
    n = std::min(sizes[++i % sizes.size()], msg.size() - off);
  }
  uint32_t words[8];
  EXPECT_EQ(_SM3_DigestFinal(&ctx, msg.data() + off, &n, words), 1);
  return ToBytes(words);
}

Bytes Sm3(const std::vector<uint8_t>& msg) {
  uint8_t md[SM3_DIGEST_LENGTH];
  SM3(msg.data(), msg.size(), md);
  return Bytes(md, sizeof(md));
}

TEST(Sm3DigestTest, KnownAnswers) {
  VectorFile("crypto/sm/vectors/sm3.txt").ForEach({"Msg", "Digest"}, {}, [](const Vector& v) {
    const std::vector<uint8_t> msg = v.Bytes("Msg");
    const Bytes want = v.Bytes("Digest");
    EXPECT_EQ(Digest(msg, {msg.size() + 1}), want) << "all in the final call";
    EXPECT_EQ(Digest(msg, {1}), want) << "byte by byte";
    for (size_t split = 0; split <= msg.size(); ++split) {
      EXPECT_EQ(Digest(msg, {split, msg.size()}), want) << "split at " << split;
    }

    SM3_DIGEST_CTX ctx;
    _SM3_DigestInit(&ctx);
    const uint64_t len = msg.size();
    EXPECT_EQ(_SM3_DigestUpdate(&ctx, msg.data(), &len), 1);
    uint32_t words[8];
    EXPECT_EQ(_SM3_DigestFinal(&ctx, nullptr, nullptr, words), 1);
    EXPECT_EQ(ToBytes(words), want) << "all in one update, nothing in the final call";
  });
}

// Both implementations and the package agree on every length up to a few
// blocks, fed whole and in uneven pieces.
TEST(Sm3DigestTest, AgreesWithSm3AndThePackage) {
  for (size_t len = 0; len <= 200; ++len) {
    SCOPED_TRACE(len);
    const std::vector<uint8_t> msg = RandomBytes(len, static_cast<uint32_t>(1000 + len));
    const Bytes want = PackageSm3(msg);
    EXPECT_EQ(Digest(msg, {len + 1}), want);
    EXPECT_EQ(Digest(msg, {0, 1, 55, 56, 63, 64, 65}), want);
    EXPECT_EQ(Sm3(msg), want);
  }
  for (const size_t len : {16383, 16384, 16385}) {
    const std::vector<uint8_t> msg = RandomBytes(len, static_cast<uint32_t>(len));
    EXPECT_EQ(Digest(msg, {1000, 64, 3}), PackageSm3(msg)) << len;
  }
}

// A full pending block waits for more data: after exactly 64 bytes nothing
// has been compressed yet, and the block is hashed as the last message block.
TEST(Sm3DigestTest, FullPendingBlockWaitsForMoreData) {
  const std::vector<uint8_t> msg = RandomBytes(64, 3);
  SM3_DIGEST_CTX ctx;
  _SM3_DigestInit(&ctx);
  const uint64_t len = msg.size();
  ASSERT_EQ(_SM3_DigestUpdate(&ctx, msg.data(), &len), 1);
  EXPECT_EQ(ctx.num, 64u);
  EXPECT_EQ(ctx.count, 0u);
  uint32_t words[8];
  ASSERT_EQ(_SM3_DigestFinal(&ctx, nullptr, nullptr, words), 1);
  EXPECT_EQ(ToBytes(words), PackageSm3(msg));
}

TEST(Sm3DigestTest, DigestBlockContinuesTheMessage) {
  const std::vector<uint8_t> msg = RandomBytes(64 * 3 + 10, 4);
  SM3_DIGEST_CTX ctx;
  _SM3_DigestInit(&ctx);
  const uint32_t block_len = 64;
  ASSERT_EQ(SM3_DigestBlock(&ctx, msg.data(), &block_len), 1);
  // A full pending block is compressed before the given one.
  const uint64_t one_block = 64;
  ASSERT_EQ(_SM3_DigestUpdate(&ctx, msg.data() + 64, &one_block), 1);
  ASSERT_EQ(SM3_DigestBlock(&ctx, msg.data() + 128, &block_len), 1);
  EXPECT_EQ(ctx.count, 192u);
  const uint64_t rest = 10;
  uint32_t words[8];
  ASSERT_EQ(_SM3_DigestFinal(&ctx, msg.data() + 192, &rest, words), 1);
  EXPECT_EQ(ToBytes(words), PackageSm3(msg));
}

TEST(Sm3DigestTest, RefusedCallsChangeNothing) {
  const std::vector<uint8_t> msg = RandomBytes(100, 5);
  SM3_DIGEST_CTX ctx;
  _SM3_DigestInit(&ctx);
  const uint64_t three = 3;
  _SM3_DigestUpdate(&ctx, msg.data(), &three);
  SM3_DIGEST_CTX before;
  std::memcpy(&before, &ctx, sizeof(ctx));

  EXPECT_EQ(_SM3_DigestUpdate(&ctx, nullptr, &three), 1) << "NULL data is an empty piece";
  EXPECT_EQ(_SM3_DigestUpdate(&ctx, msg.data(), nullptr), 0);
  for (const uint32_t bad : {0u, 63u, 65u, 128u}) {
    EXPECT_EQ(SM3_DigestBlock(&ctx, msg.data(), &bad), 0) << bad;
  }
  const uint32_t block_len = 64;
  EXPECT_EQ(SM3_DigestBlock(&ctx, msg.data(), &block_len), 0) << "3 bytes are pending";
  EXPECT_EQ(SM3_DigestBlock(&ctx, nullptr, &block_len), 0);
  EXPECT_EQ(SM3_DigestBlock(&ctx, msg.data(), nullptr), 0);
  uint32_t words[8];
  EXPECT_EQ(_SM3_DigestFinal(&ctx, msg.data(), nullptr, words), 0);
  EXPECT_EQ(_SM3_DigestFinal(&ctx, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0);

  EXPECT_EQ(_SM3_DigestInit(nullptr), 0);
  EXPECT_EQ(_SM3_DigestUpdate(nullptr, msg.data(), &three), 0);
  EXPECT_EQ(_SM3_DigestFinal(nullptr, nullptr, nullptr, words), 0);
  EXPECT_EQ(SM3_DigestBlock(nullptr, msg.data(), &block_len), 0);
  uint8_t out[32];
  EXPECT_EQ(_ConvertSM3DigestData2Bytes(nullptr, out), 0);
  EXPECT_EQ(_ConvertSM3DigestData2Bytes(words, nullptr), 0);
}

TEST(Sm3DigestTest, FinalWipesTheContext) {
  const std::vector<uint8_t> msg = RandomBytes(40, 6);
  SM3_DIGEST_CTX ctx;
  _SM3_DigestInit(&ctx);
  const uint64_t len = msg.size();
  uint32_t words[8];
  ASSERT_EQ(_SM3_DigestFinal(&ctx, msg.data(), &len, words), 1);
  const SM3_DIGEST_CTX zero{};
  EXPECT_EQ(std::memcmp(&ctx, &zero, sizeof(ctx)), 0);
}

// The byte count is 64 bits wide. Set past 2^32 bytes (4 GiB), and past 2^29
// bytes (2^32 bits), both implementations must agree: they compute the
// padding independently.
TEST(Sm3DigestTest, ByteCountPast32BitsMatchesSm3) {
  const uint64_t counts[] = {uint64_t{1} << 29, (uint64_t{1} << 32) + 64 * 3, (uint64_t{1} << 38) - 64};
  for (const uint64_t count : counts) {
    for (const size_t pending : {0, 10, 55, 56, 63, 64}) {
      SCOPED_TRACE(::testing::Message() << count << " + " << pending);
      const std::vector<uint8_t> tail = RandomBytes(pending, 8);
      SM3_DIGEST_CTX ctx;
      _SM3_DigestInit(&ctx);
      ctx.count = count;  // as if that many bytes had been compressed
      const uint64_t len = tail.size();
      uint32_t words[8];
      ASSERT_EQ(_SM3_DigestFinal(&ctx, tail.data(), &len, words), 1);

      SM3_CTX ref;
      SM3_Init(&ref);
      ref.nblocks = count / 64;
      SM3_Update(&ref, tail.data(), tail.size());
      uint8_t md[SM3_DIGEST_LENGTH];
      SM3_Final(md, &ref);
      EXPECT_EQ(ToBytes(words), Bytes(md, sizeof(md)));
    }
  }
}

}  // namespace
}  // namespace smx::test
