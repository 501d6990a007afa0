// The byte-level ZUC context: published vectors through every split, a
// keystream that continues across calls, key and IV given separately, and
// refusal of unusable arguments.
#include "crypto/sm/zuc/zuc_context.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <vector>

#include "tests/crypto/sm/zuc/ipsec_mb_zuc.h"
#include "tests/support/vector_file.h"

namespace smx {
namespace {

using test::IpsecMbZuc;
using test::ToHex;
using test::Vector;
using test::VectorFile;

// Relative path of the vector file read by both published-vector tests.
constexpr char kVectors[] = "crypto/sm/vectors/zuc.txt";

using Bytes = std::vector<uint8_t>;

// Encrypts `in` with a fresh context, feeding it in pieces of the given
// lengths (the last piece takes the rest).
Bytes EncryptInPieces(const Bytes& key, const Bytes& iv, const Bytes& in, const std::vector<size_t>& cuts) {
  // `cuts` are ascending offsets, not lengths. For 10 bytes, {3, 7} gives pieces of 3, 4 and 3
  // bytes; a repeated offset gives an empty piece, and {} gives one piece. Each piece's output
  // lands at the same offset as its input.
  ZucContext ctx;
  EXPECT_TRUE(ctx.Init(key.data(), key.size(), iv.data(), iv.size()));
  Bytes out(in.size());
  size_t pos = 0;
  for (size_t cut : cuts) {
    EXPECT_TRUE(ctx.Process({in.data() + pos, cut - pos}, {out.data() + pos, cut - pos}));
    pos = cut;
  }
  EXPECT_TRUE(ctx.Process({in.data() + pos, in.size() - pos}, {out.data() + pos, in.size() - pos}));
  return out;
}

// Feeds `in` whole, byte by byte, split once at every offset, and in place,
// expecting `expected` each time.
void CheckAllWays(const Bytes& key, const Bytes& iv, const Bytes& in, const Bytes& expected) {
  // Splitting at 0 and at the full size also exercises an empty first piece and an empty last
  // piece.
  EXPECT_EQ(ToHex(EncryptInPieces(key, iv, in, {})), ToHex(expected)) << "whole";
  std::vector<size_t> every_byte;
  for (size_t i = 1; i < in.size(); ++i) every_byte.push_back(i);
  EXPECT_EQ(ToHex(EncryptInPieces(key, iv, in, every_byte)), ToHex(expected)) << "byte by byte";
  for (size_t cut = 0; cut <= in.size(); ++cut) {
    EXPECT_EQ(ToHex(EncryptInPieces(key, iv, in, {cut})), ToHex(expected)) << "split at " << cut;
  }
  ZucContext ctx;
  ASSERT_TRUE(ctx.Init(key.data(), key.size(), iv.data(), iv.size()));
  Bytes buf = in;
  // The same span serves as input and output. Exact overlap is accepted, unlike the partial
  // overlap refused in RefusesUnusableArguments.
  ASSERT_TRUE(ctx.Process(buf, buf));
  EXPECT_EQ(ToHex(buf), ToHex(expected)) << "in place";
}

TEST(ZucContextTest, ZeroBytesGivePublishedKeystream) {
  VectorFile(kVectors).ForEach(
      {"Key", "IV", "Keystream"}, {},
      [](const Vector& v) {
        const Bytes keystream = v.Bytes("Keystream");
        // An all-zero plaintext makes the ciphertext equal to the keystream itself.
        CheckAllWays(v.Bytes("Key"), v.Bytes("IV"), Bytes(keystream.size(), 0), keystream);
      },
      "Keystream");
}

// Compares the first `bits` bits of a and b.
void ExpectSameBits(const Bytes& a, const Bytes& b, size_t bits) {
  ASSERT_GE(a.size() * 8, bits);
  ASSERT_GE(b.size() * 8, bits);
  // For example, bits = 13 gives full = 1 and mask 0xff << 3 = 0xf8. The first byte and the top 5
  // bits of the second are compared, and bits past the message length in the last byte are
  // ignored.
  const size_t full = bits / 8;
  EXPECT_EQ(ToHex(a.data(), full), ToHex(b.data(), full));
  if (bits % 8 != 0) {
    const uint8_t mask = static_cast<uint8_t>(0xff << (8 - bits % 8));
    EXPECT_EQ(a[full] & mask, b[full] & mask) << "last partial byte";
  }
}

uint32_t BigEndian32(const Bytes& b) {
  uint32_t v = 0;
  // Bytes are shifted in most significant first, so {0x01, 0x02} gives 0x0102. Beyond 4 bytes, the
  // earliest ones are shifted out.
  for (uint8_t byte : b) v = v << 8 | byte;
  return v;
}

TEST(ZucContextTest, Eea3EncryptsAndDecrypts) {
  VectorFile(kVectors).ForEach(
      {"Key", "Count", "Bearer", "Direction", "Bits", "Plaintext", "Ciphertext"}, {},
      [](const Vector& v) {
        const Bytes key = v.Bytes("Key");
        const Bytes plaintext = v.Bytes("Plaintext");
        const Bytes ciphertext = v.Bytes("Ciphertext");
        const auto bits = static_cast<size_t>(v.Number("Bits"));
        uint8_t* raw_iv = nullptr;
        // Builds the 128-EEA3 IV from count, bearer and direction. The context then takes it as an
        // ordinary IV, so each case also checks that derivation.
        ASSERT_EQ(_ZUC_ExtendtoIV(BigEndian32(v.Bytes("Count")), BigEndian32(v.Bytes("Bearer")),
                                  static_cast<uint32_t>(v.Number("Direction")), &raw_iv),
                  1);
        const std::unique_ptr<uint8_t[]> owned(raw_iv);
        // Only the first kZucIvLen bytes are taken as the IV.
        const Bytes iv(owned.get(), owned.get() + kZucIvLen);

        for (size_t cut = 0; cut <= plaintext.size(); ++cut) {
          SCOPED_TRACE(cut);
          // Encrypting the ciphertext again must give back the plaintext, since the same keystream
          // is XORed in. Only the first `bits` bits count.
          ExpectSameBits(EncryptInPieces(key, iv, plaintext, {cut}), ciphertext, bits);
          ExpectSameBits(EncryptInPieces(key, iv, ciphertext, {cut}), plaintext, bits);
        }
      },
      "EEA3");
}

// A fixture with a random key, IV and message and the independent library's
// encryption of that message.
class ZucStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(imb_.ok());
    // With a fixed seed, the key, IVs and message are the same on every run, so a failure
    // reproduces.
    std::mt19937 rng(1109);
    for (auto* v : {&key_, &iv_, &iv2_}) {
      v->resize(16);
      for (auto& b : *v) b = static_cast<uint8_t>(rng());
    }
    message_.resize(64);
    for (auto& b : message_) b = static_cast<uint8_t>(rng());
    // The expectation comes from the ipsec-mb library, not from the code under test.
    expected_ = Reference(iv_, message_);
  }

  Bytes Reference(const Bytes& iv, const Bytes& in) {
    Bytes out(in.size());
    EXPECT_TRUE(imb_.Encrypt(key_.data(), iv.data(), in.data(), out.data(), in.size()));
    return out;
  }

  IpsecMbZuc imb_;
  Bytes key_, iv_, iv2_, message_, expected_;
};

// "3 + 5 equals 8": the ciphertext does not depend on how the data is split.
TEST_F(ZucStreamTest, EveryTwoAndThreePieceSplitMatches) {
  EXPECT_EQ(ToHex(EncryptInPieces(key_, iv_, message_, {})), ToHex(expected_));
  // Every pair a <= b is tried, empty pieces included: 2145 splits of the 64-byte message into
  // three pieces.
  for (size_t a = 0; a <= message_.size(); ++a) {
    for (size_t b = a; b <= message_.size(); ++b) {
      const Bytes got = EncryptInPieces(key_, iv_, message_, {a, b});
      ASSERT_EQ(ToHex(got), ToHex(expected_))
          << "pieces " << a << ", " << b - a << ", " << message_.size() - b;
    }
  }
}

TEST_F(ZucStreamTest, ZeroLengthUpdateWritesNothingAndKeepsPosition) {
  ZucContext ctx;
  ASSERT_TRUE(ctx.Init(key_.data(), key_.size(), iv_.data(), iv_.size()));
  Bytes out(message_.size());
  ASSERT_TRUE(ctx.Process({message_.data(), 3}, {out.data(), 3}));
  // The output span is 4 bytes while the input is empty. Nothing may be written to it, and the
  // position must stay after byte 3 for the rest to match.
  uint8_t guard[4] = {0xa5, 0xa5, 0xa5, 0xa5};
  EXPECT_TRUE(ctx.Process({message_.data(), 0}, {guard, sizeof(guard)}));
  EXPECT_TRUE(ctx.Process({}, {}));
  EXPECT_EQ(ToHex(guard, sizeof(guard)), "a5a5a5a5");
  ASSERT_TRUE(ctx.Process({message_.data() + 3, message_.size() - 3}, {out.data() + 3, out.size() - 3}));
  EXPECT_EQ(ToHex(out), ToHex(expected_));
}

TEST_F(ZucStreamTest, EncryptThenDecryptRoundTrips) {
  for (size_t len : {size_t{1}, size_t{10}, size_t{63}, size_t{64}}) {
    const Bytes plain(message_.begin(), message_.begin() + static_cast<long>(len));
    // Encrypted and decrypted with different splits; for 10 bytes, the cuts fall at 3 and then at
    // 5.
    const Bytes cipher = EncryptInPieces(key_, iv_, plain, {len / 3});
    EXPECT_NE(ToHex(cipher), ToHex(plain));
    EXPECT_EQ(ToHex(EncryptInPieces(key_, iv_, cipher, {len / 2})), ToHex(plain)) << len;
  }
}

TEST_F(ZucStreamTest, KeyAndIvMayArriveSeparately) {
  ZucContext key_first;
  // A call with one part stores that part. The context is ready only once both key and IV are
  // present, whichever came first.
  ASSERT_TRUE(key_first.Init(key_.data(), key_.size(), nullptr, 0));
  EXPECT_FALSE(key_first.ready());
  ASSERT_TRUE(key_first.Init(nullptr, 0, iv_.data(), iv_.size()));
  ZucContext iv_first;
  ASSERT_TRUE(iv_first.Init(nullptr, 0, iv_.data(), iv_.size()));
  EXPECT_FALSE(iv_first.ready());
  ASSERT_TRUE(iv_first.Init(key_.data(), key_.size(), nullptr, 0));

  for (ZucContext* ctx : {&key_first, &iv_first}) {
    Bytes out(message_.size());
    ASSERT_TRUE(ctx->Process(message_, out));
    EXPECT_EQ(ToHex(out), ToHex(expected_));
  }
}

TEST_F(ZucStreamTest, NewIvRestartsAndEmptyInitContinues) {
  ZucContext ctx;
  ASSERT_TRUE(ctx.Init(key_.data(), key_.size(), iv_.data(), iv_.size()));
  Bytes out(message_.size());
  ASSERT_TRUE(ctx.Process({message_.data(), 5}, {out.data(), 5}));
  // Neither part given: the stream goes on where it was.
  ASSERT_TRUE(ctx.Init(nullptr, 0, nullptr, 0));
  ASSERT_TRUE(ctx.Process({message_.data() + 5, message_.size() - 5}, {out.data() + 5, out.size() - 5}));
  EXPECT_EQ(ToHex(out), ToHex(expected_));

  // A new IV with the stored key starts the new keystream from its first byte,
  // dropping the unused bytes of the old one.
  ASSERT_TRUE(ctx.Process({message_.data(), 1}, {out.data(), 1}));
  ASSERT_TRUE(ctx.Init(nullptr, 0, iv2_.data(), iv2_.size()));
  ASSERT_TRUE(ctx.Process(message_, out));
  EXPECT_EQ(ToHex(out), ToHex(Reference(iv2_, message_)));
}

TEST_F(ZucStreamTest, CopyContinuesIndependently) {
  ZucContext ctx;
  ASSERT_TRUE(ctx.Init(key_.data(), key_.size(), iv_.data(), iv_.size()));
  Bytes out(message_.size());
  ASSERT_TRUE(ctx.Process({message_.data(), 7}, {out.data(), 7}));
  // The copy takes the state after 7 bytes. Each then continues on its own, and both give the same
  // remaining ciphertext.
  ZucContext copy(ctx);
  Bytes out_copy = out;
  const size_t rest = message_.size() - 7;
  ASSERT_TRUE(ctx.Process({message_.data() + 7, rest}, {out.data() + 7, rest}));
  ASSERT_TRUE(copy.Process({message_.data() + 7, rest}, {out_copy.data() + 7, rest}));
  EXPECT_EQ(ToHex(out), ToHex(expected_));
  EXPECT_EQ(ToHex(out_copy), ToHex(expected_));
}

// Unusable arguments are refused without touching the output or the stream.
TEST_F(ZucStreamTest, RefusesUnusableArguments) {
  ZucContext ctx;
  Bytes out(message_.size(), 0x5a);
  const Bytes untouched = out;
  EXPECT_FALSE(ctx.Process(message_, out)) << "no key and IV yet";
  ASSERT_TRUE(ctx.Init(key_.data(), key_.size(), nullptr, 0));
  EXPECT_FALSE(ctx.Process(message_, out)) << "no IV yet";

  // Lengths other than 16 are refused for both key and IV, including 0 with a non-null pointer.
  for (size_t bad_len : {size_t{0}, size_t{15}, size_t{17}, size_t{32}}) {
    Bytes long_key(32, 1);
    EXPECT_FALSE(ctx.Init(long_key.data(), bad_len, iv_.data(), iv_.size())) << bad_len;
    EXPECT_FALSE(ctx.Init(nullptr, 0, long_key.data(), bad_len)) << bad_len;
  }
  // The key from the earlier successful call is kept, but no IV has been accepted, so the context
  // is not ready.
  EXPECT_FALSE(ctx.ready()) << "a refused call keeps nothing";
  EXPECT_EQ(out, untouched);

  ASSERT_TRUE(ctx.Init(nullptr, 0, iv_.data(), iv_.size()));
  // An output one byte shorter than the input is enough to be refused, and nothing is written.
  EXPECT_FALSE(ctx.Process(message_, {out.data(), out.size() - 1})) << "output too small";
  Bytes buf = message_;
  // An output starting one byte into the input overlaps it partly and is refused; buf is left as
  // it was.
  EXPECT_FALSE(ctx.Process({buf.data(), 32}, {buf.data() + 1, 32})) << "partial overlap";
  EXPECT_EQ(buf, message_);
  EXPECT_EQ(out, untouched);
  // After all the refusals the stream still starts at its first byte and matches the reference.
  ASSERT_TRUE(ctx.Process(message_, out));
  EXPECT_EQ(ToHex(out), ToHex(expected_));
}

TEST_F(ZucStreamTest, WipeForgetsKeyAndIv) {
  ZucContext ctx;
  ASSERT_TRUE(ctx.Init(key_.data(), key_.size(), iv_.data(), iv_.size()));
  Bytes out(message_.size());
  ASSERT_TRUE(ctx.Process({message_.data(), 2}, {out.data(), 2}));
  // Wipe drops both key and IV. A new IV alone is then not enough, unlike after an Init that keeps
  // the stored key.
  ctx.Wipe();
  EXPECT_FALSE(ctx.ready());
  EXPECT_FALSE(ctx.Process(message_, out));
  // Only the IV again: the key is gone, so the context stays unusable.
  ASSERT_TRUE(ctx.Init(nullptr, 0, iv_.data(), iv_.size()));
  EXPECT_FALSE(ctx.ready());
  // With key and IV both given again, the keystream starts from its first byte.
  ASSERT_TRUE(ctx.Init(key_.data(), key_.size(), nullptr, 0));
  ASSERT_TRUE(ctx.Process(message_, out));
  EXPECT_EQ(ToHex(out), ToHex(expected_));
}

}  // namespace
}  // namespace smx
