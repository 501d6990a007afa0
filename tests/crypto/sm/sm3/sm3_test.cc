// SM3 context interface: known answers, feeding in pieces, padding
// boundaries, argument checks and the 64-bit length, on every compression
// variant.
#include "crypto/sm/sm3/sm3.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "crypto/sm/sm3/sm3_compress.h"
#include "tests/crypto/sm/sm3/test_helpers.h"
#include "tests/support/vector_file.h"

namespace smx::test {
namespace {

constexpr uint32_t kIV[8] = {0x7380166f, 0x4914b2b9, 0x172442d7, 0xda8a0600,
                             0xa96f30bc, 0x163138aa, 0xe38dee4d, 0xb0fb0e4e};

Bytes OneShot(const std::vector<uint8_t>& msg) {
  uint8_t md[SM3_DIGEST_LENGTH];
  EXPECT_EQ(SM3(msg.data(), msg.size(), md), md);
  return Bytes(md, sizeof(md));
}

// Feeds `msg` in pieces whose sizes cycle through `sizes` (0 allowed).
Bytes Pieces(const std::vector<uint8_t>& msg, const std::vector<size_t>& sizes) {
  SM3_CTX ctx;
  EXPECT_EQ(SM3_Init(&ctx), 1);
  size_t off = 0;
  for (size_t i = 0; off < msg.size(); ++i) {
    const size_t n = std::min(sizes[i % sizes.size()], msg.size() - off);
    EXPECT_EQ(SM3_Update(&ctx, msg.data() + off, n), 1);
    off += n;
  }
  uint8_t md[SM3_DIGEST_LENGTH];
  EXPECT_EQ(SM3_Final(md, &ctx), 1);
  return Bytes(md, sizeof(md));
}

Bytes SplitAt(const std::vector<uint8_t>& msg, size_t split) {
  SM3_CTX ctx;
  SM3_Init(&ctx);
  EXPECT_EQ(SM3_Update(&ctx, msg.data(), split), 1);
  EXPECT_EQ(SM3_Update(&ctx, msg.data() + split, msg.size() - split), 1);
  uint8_t md[SM3_DIGEST_LENGTH];
  EXPECT_EQ(SM3_Final(md, &ctx), 1);
  return Bytes(md, sizeof(md));
}

class Sm3Test : public Sm3VariantTest {};

TEST_P(Sm3Test, KnownAnswers) {
  VectorFile("crypto/sm/vectors/sm3.txt").ForEach({"Msg", "Digest"}, {}, [](const Vector& v) {
    const std::vector<uint8_t> msg = v.Bytes("Msg");
    const Bytes want = v.Bytes("Digest");
    EXPECT_EQ(OneShot(msg), want) << "one call";
    EXPECT_EQ(Pieces(msg, {1}), want) << "byte by byte";
    for (size_t split = 0; split <= msg.size(); ++split) {
      EXPECT_EQ(SplitAt(msg, split), want) << "split at " << split;
    }

    // Half absorbed, then the context copied and finished from the copy.
    SM3_CTX first;
    SM3_Init(&first);
    SM3_Update(&first, msg.data(), msg.size() / 2);
    SM3_CTX copy;
    std::memcpy(&copy, &first, sizeof(copy));
    std::memset(&first, 0xee, sizeof(first));
    SM3_Update(&copy, msg.data() + msg.size() / 2, msg.size() - msg.size() / 2);
    uint8_t md[SM3_DIGEST_LENGTH];
    SM3_Final(md, &copy);
    EXPECT_EQ(Bytes(md, sizeof(md)), want) << "copied halfway";

    // In place: the digest overwrites the message buffer.
    std::vector<uint8_t> buf(std::max<size_t>(msg.size(), SM3_DIGEST_LENGTH));
    std::copy(msg.begin(), msg.end(), buf.begin());
    EXPECT_EQ(SM3(buf.data(), msg.size(), buf.data()), buf.data());
    EXPECT_EQ(Bytes(buf.data(), SM3_DIGEST_LENGTH), want) << "in place";
  });
}

// SM3_Compress on its own: CF over the one padded block of "abc" from the IV
// gives the published digest.
TEST_P(Sm3Test, CompressIsOneApplicationOfCf) {
  uint8_t block[SM3_CBLOCK] = {'a', 'b', 'c', 0x80};
  block[63] = 24;  // 3 bytes = 24 bits, big-endian in the last 8 bytes
  uint32_t v[8];
  std::memcpy(v, kIV, sizeof(v));
  SM3_Compress(v, block);
  uint8_t md[SM3_DIGEST_LENGTH];
  for (int i = 0; i < 8; ++i) {
    md[4 * i] = static_cast<uint8_t>(v[i] >> 24);
    md[4 * i + 1] = static_cast<uint8_t>(v[i] >> 16);
    md[4 * i + 2] = static_cast<uint8_t>(v[i] >> 8);
    md[4 * i + 3] = static_cast<uint8_t>(v[i]);
  }
  bool found = false;
  VectorFile("crypto/sm/vectors/sm3.txt").ForEach({"Msg", "Digest"}, {}, [&](const Vector& v) {
    if (v.Text("Msg") != "abc") {
      v.Bytes("Digest");
      return;
    }
    found = true;
    EXPECT_EQ(Bytes(md, sizeof(md)), Bytes(v.Bytes("Digest")));
  });
  EXPECT_TRUE(found);
}

TEST_P(Sm3Test, SplitFeedingEqualsOneCall) {
  const std::vector<uint8_t> msg = RandomBytes(1000, 1);
  const Bytes want = OneShot(msg);
  ASSERT_EQ(want, PackageSm3(msg));
  for (const size_t split : {0, 1, 55, 56, 63, 64, 65, 127, 128, 129, 999, 1000}) {
    EXPECT_EQ(SplitAt(msg, split), want) << "split at " << split;
  }
  const std::vector<std::vector<size_t>> patterns = {
      {1}, {0, 1}, {63}, {64}, {65}, {0, 1, 63, 64, 65}, {55, 9, 64, 1, 200}, {7, 0, 129}};
  for (const auto& sizes : patterns) {
    EXPECT_EQ(Pieces(msg, sizes), want) << "pieces of " << ::testing::PrintToString(sizes);
  }
}

// 55 pending bytes still leave room for 0x80 and the 64-bit length in the
// final block; 56 to 63 need a second block. After SM3_Final the context
// holds the last padded block, whose layout shows which case was taken.
struct PaddingCase {
  size_t len;
  bool two_final_blocks;
};

class Sm3PaddingTest : public Sm3VariantTest {};

TEST_P(Sm3PaddingTest, PendingBytesAtTheBlockEdges) {
  const PaddingCase cases[] = {{55, false},  {56, true},  {63, true},  {64, false},
                               {119, false}, {120, true}, {127, true}, {128, false}};
  for (const PaddingCase& c : cases) {
    SCOPED_TRACE(c.len);
    const std::vector<uint8_t> msg = RandomBytes(c.len, static_cast<uint32_t>(c.len));
    SM3_CTX ctx;
    SM3_Init(&ctx);
    SM3_Update(&ctx, msg.data(), msg.size());
    const uint32_t pending = static_cast<uint32_t>(c.len % 64);
    EXPECT_EQ(ctx.num, pending);
    uint8_t md[SM3_DIGEST_LENGTH];
    ASSERT_EQ(SM3_Final(md, &ctx), 1);
    EXPECT_EQ(Bytes(md, sizeof(md)), PackageSm3(msg));

    uint8_t last[SM3_CBLOCK] = {};
    if (!c.two_final_blocks) {
      std::copy(msg.end() - pending, msg.end(), last);
      last[pending] = 0x80;
    }
    const uint64_t bits = static_cast<uint64_t>(c.len) * 8;
    for (int i = 0; i < 8; ++i) last[63 - i] = static_cast<uint8_t>(bits >> (8 * i));
    EXPECT_EQ(Bytes(ctx.block, SM3_CBLOCK), Bytes(last, SM3_CBLOCK));
  }
}

// The block counter is 64 bits wide. The test sets it past 2^32 blocks
// (256 GiB) and past 2^32 bits (512 MiB) instead of hashing that much, and
// compares with the final block(s) built by hand with the length bytes
// written out literally.
struct LengthCase {
  uint64_t nblocks;
  size_t pending;
  uint8_t length_field[8];  // the message length in bits, big-endian
};

class Sm3LengthTest : public Sm3VariantTest {};

TEST_P(Sm3LengthTest, LengthPast32BitsIsEncodedInFull) {
  const LengthCase cases[] = {
      {uint64_t{1} << 23, 0, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00}},         // 2^32 bits
      {(uint64_t{1} << 23) + 1, 5, {0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x02, 0x28}},   // 512 MiB + 69
      {(uint64_t{1} << 32) + 3, 10, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x06, 0x50}},  // 256 GiB + 202
      {(uint64_t{1} << 32) + 3, 60, {0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x07, 0xe0}},  // two final blocks
      {(uint64_t{1} << 40) - 1, 63, {0x00, 0x01, 0xff, 0xff, 0xff, 0xff, 0xff, 0xf8}},
  };
  for (const LengthCase& c : cases) {
    SCOPED_TRACE(c.nblocks);
    const std::vector<uint8_t> tail = RandomBytes(c.pending, 7);
    SM3_CTX ctx;
    SM3_Init(&ctx);
    ctx.nblocks = c.nblocks;  // as if that many blocks had been absorbed
    SM3_Update(&ctx, tail.data(), tail.size());
    uint8_t md[SM3_DIGEST_LENGTH];
    ASSERT_EQ(SM3_Final(md, &ctx), 1);

    std::vector<uint8_t> padded(c.pending <= 55 ? 64 : 128, 0);
    std::copy(tail.begin(), tail.end(), padded.begin());
    padded[c.pending] = 0x80;
    std::copy(c.length_field, c.length_field + 8, padded.end() - 8);
    uint32_t v[8];
    std::memcpy(v, kIV, sizeof(v));
    for (size_t off = 0; off < padded.size(); off += 64) SM3_Compress(v, padded.data() + off);
    uint8_t want[SM3_DIGEST_LENGTH];
    for (int i = 0; i < 8; ++i) {
      for (int k = 0; k < 4; ++k) want[4 * i + k] = static_cast<uint8_t>(v[i] >> (24 - 8 * k));
    }
    EXPECT_EQ(Bytes(md, sizeof(md)), Bytes(want, sizeof(want)));
  }
}

INSTANTIATE_TEST_SUITE_P(Variants, Sm3Test, ::testing::ValuesIn(sm3::CompiledImpls()), VariantName);
INSTANTIATE_TEST_SUITE_P(Variants, Sm3PaddingTest, ::testing::ValuesIn(sm3::CompiledImpls()), VariantName);
INSTANTIATE_TEST_SUITE_P(Variants, Sm3LengthTest, ::testing::ValuesIn(sm3::CompiledImpls()), VariantName);

TEST(Sm3ArgumentsTest, FinalWithoutContextFailsAndWritesNothing) {
  uint8_t md[SM3_DIGEST_LENGTH];
  std::memset(md, 0xa5, sizeof(md));
  EXPECT_EQ(SM3_Final(md, nullptr), 0);
  for (const uint8_t b : md) ASSERT_EQ(b, 0xa5);

  SM3_CTX ctx;
  SM3_Init(&ctx);
  EXPECT_EQ(SM3_Final(nullptr, &ctx), 0);
}

TEST(Sm3ArgumentsTest, NullContextOrDataIsRefused) {
  EXPECT_EQ(SM3_Init(nullptr), 0);
  const uint8_t byte = 1;
  EXPECT_EQ(SM3_Update(nullptr, &byte, 1), 0);

  SM3_CTX ctx;
  SM3_Init(&ctx);
  SM3_Update(&ctx, "abc", 3);
  SM3_CTX before;
  std::memcpy(&before, &ctx, sizeof(ctx));
  EXPECT_EQ(SM3_Update(&ctx, nullptr, 5), 0);
  EXPECT_EQ(SM3_Update(&ctx, nullptr, 0), 1);
  EXPECT_EQ(SM3_Update(&ctx, &byte, 0), 1);
  EXPECT_EQ(std::memcmp(&before, &ctx, sizeof(ctx)), 0) << "a refused or empty update changed the context";

  uint8_t md[SM3_DIGEST_LENGTH];
  EXPECT_EQ(SM3(nullptr, 3, md), nullptr);
  EXPECT_EQ(SM3(&byte, 1, nullptr), nullptr);
  EXPECT_EQ(SM3(nullptr, 0, md), md);
  EXPECT_EQ(Bytes(md, sizeof(md)), PackageSm3(nullptr, 0));
}

// A context whose pending count is out of range (never initialised, or
// overwritten) is refused instead of indexing past the block.
TEST(Sm3ArgumentsTest, CorruptPendingCountIsRefused) {
  SM3_CTX ctx;
  SM3_Init(&ctx);
  ctx.num = SM3_CBLOCK;
  const uint8_t byte = 1;
  EXPECT_EQ(SM3_Update(&ctx, &byte, 1), 0);
  uint8_t md[SM3_DIGEST_LENGTH];
  EXPECT_EQ(SM3_Final(md, &ctx), 0);
}

TEST(Sm3DispatchTest, StartsWithTheBestSupportedVariant) {
  EXPECT_EQ(sm3::ActiveImpl(), sm3::BestImpl());
  EXPECT_TRUE(sm3::ImplSupported(sm3::Impl::kPortable));
  ASSERT_FALSE(sm3::CompiledImpls().empty());
  EXPECT_EQ(sm3::CompiledImpls().front(), sm3::Impl::kPortable);
#if defined(__x86_64__)
  const bool bmi = __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
  EXPECT_EQ(sm3::ImplSupported(sm3::Impl::kBmi2), bmi);
  EXPECT_EQ(sm3::ImplSupported(sm3::Impl::kAvx2), bmi && __builtin_cpu_supports("avx2"));
  EXPECT_EQ(sm3::ImplSupported(sm3::Impl::kAvx512), bmi && __builtin_cpu_supports("avx512f") &&
                                                        __builtin_cpu_supports("avx512vl") &&
                                                        __builtin_cpu_supports("avx512bw"));
#endif
}

// The automatic choice by run length: short runs on the BMI2 rounds where a
// vector variant is best, long runs on the best variant; a forced variant
// serves every run until the automatic choice is restored. Digests of
// messages whose bulk run has every length around the cut equal the
// package's.
TEST(Sm3DispatchTest, ChoosesByRunLength) {
  ASSERT_TRUE(sm3::ChoosesAutomatically());
  const sm3::Impl best = sm3::BestImpl();
  const bool vector_best = best == sm3::Impl::kAvx2 || best == sm3::Impl::kAvx512;
  EXPECT_EQ(sm3::ImplFor(1), vector_best ? sm3::Impl::kBmi2 : best);
  EXPECT_EQ(sm3::ImplFor(sm3::kMinVectorBlocks - 1), vector_best ? sm3::Impl::kBmi2 : best);
  EXPECT_EQ(sm3::ImplFor(sm3::kMinVectorBlocks), best);
  for (size_t num_blocks = 0; num_blocks <= 2 * sm3::kMinVectorBlocks + 1; ++num_blocks) {
    for (const size_t extra : {size_t{0}, size_t{55}, size_t{63}}) {
      std::vector<uint8_t> msg(64 * num_blocks + extra);
      for (size_t i = 0; i < msg.size(); ++i) msg[i] = static_cast<uint8_t>(i * 7 + num_blocks);
      uint8_t md[SM3_DIGEST_LENGTH];
      SM3(msg.data(), msg.size(), md);
      EXPECT_EQ(Bytes(md, sizeof(md)), PackageSm3(msg)) << msg.size() << " bytes";
    }
  }
  {
    const ScopedImpl forced(sm3::Impl::kPortable);
    ASSERT_TRUE(forced.ok());
    EXPECT_FALSE(sm3::ChoosesAutomatically());
    EXPECT_EQ(sm3::ImplFor(1), sm3::Impl::kPortable);
    EXPECT_EQ(sm3::ImplFor(1000), sm3::Impl::kPortable);
  }
  EXPECT_TRUE(sm3::ChoosesAutomatically());
  EXPECT_EQ(sm3::ActiveImpl(), best);
}

}  // namespace
}  // namespace smx::test
