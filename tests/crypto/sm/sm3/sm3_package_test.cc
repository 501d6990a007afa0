// Differential test against the OpenSSL package's SM3 (default provider) on
// seeded random data, for every compression variant.
#include <vector>

#include <gtest/gtest.h>

#include "crypto/sm/sm3/sm3.h"
#include "tests/crypto/sm/sm3/test_helpers.h"

namespace smx::test {
namespace {

Bytes Sm3(const std::vector<uint8_t>& msg) {
  uint8_t md[SM3_DIGEST_LENGTH];
  SM3(msg.data(), msg.size(), md);
  return Bytes(md, sizeof(md));
}

// Streamed in pieces of `piece` bytes, so the whole-block path and the
// pending-block path both run.
Bytes Sm3Streamed(const std::vector<uint8_t>& msg, size_t piece) {
  SM3_CTX ctx;
  SM3_Init(&ctx);
  for (size_t off = 0; off < msg.size(); off += piece) {
    SM3_Update(&ctx, msg.data() + off, std::min(piece, msg.size() - off));
  }
  uint8_t md[SM3_DIGEST_LENGTH];
  SM3_Final(md, &ctx);
  return Bytes(md, sizeof(md));
}

class Sm3PackageTest : public Sm3VariantTest {};

TEST_P(Sm3PackageTest, EveryLengthUpTo200) {
  for (size_t len = 0; len <= 200; ++len) {
    const std::vector<uint8_t> msg = RandomBytes(len, static_cast<uint32_t>(len));
    EXPECT_EQ(Sm3(msg), PackageSm3(msg)) << "length " << len;
  }
}

TEST_P(Sm3PackageTest, LargeMessages) {
  for (const size_t len : {16383, 16384, 16385, 1 << 20}) {
    const std::vector<uint8_t> msg = RandomBytes(len, 42);
    const Bytes want = PackageSm3(msg);
    EXPECT_EQ(Sm3(msg), want) << "length " << len;
    EXPECT_EQ(Sm3Streamed(msg, 1000), want) << "length " << len << " in pieces of 1000";
  }
}

// The vector variants expand one block alone, or 8 or 16 side by side with
// a shorter last group; every count of whole blocks up to three groups of 16
// and one more, with the message one byte off alignment, runs each group
// size, each partly filled group and each lane.
TEST_P(Sm3PackageTest, EveryBlockCountUnaligned) {
  const std::vector<uint8_t> buf = RandomBytes(1 + 64 * 49 + 64, 7);
  for (size_t num_blocks = 1; num_blocks <= 49; ++num_blocks) {
    const std::vector<uint8_t> msg(buf.begin() + 1, buf.begin() + 1 + static_cast<long>(64 * num_blocks));
    uint8_t md[SM3_DIGEST_LENGTH];
    SM3(buf.data() + 1, msg.size(), md);
    EXPECT_EQ(Bytes(md, sizeof(md)), PackageSm3(msg)) << num_blocks << " blocks";
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, Sm3PackageTest, ::testing::ValuesIn(sm3::CompiledImpls()), VariantName);

}  // namespace
}  // namespace smx::test
