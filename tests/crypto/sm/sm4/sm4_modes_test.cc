// ECB and CBC over many blocks, on every variant this CPU runs, checked
// against the OpenSSL package's own SM4.
#include "crypto/sm/sm4/sm4_modes.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/crypto/sm/sm4/openssl_sm4.h"
#include "tests/support/vector_file.h"

namespace smx::sm4 {
namespace {

using smx::test::ToHex;
using test::Mode;
using test::OpenSslSm4;
using test::SeededBytes;

// Each test runs with the parameter variant forced active. It uses one key (seed 100) and one IV
// (seed 101), so every case in a test shares them and OpenSSL gets the same inputs.
class Sm4ModesTest : public ::testing::TestWithParam<Impl> {
 protected:
  // The variant is skipped when the CPU cannot run it. ForceImpl must succeed and ActiveImpl must
  // report it, or the test would silently exercise another variant. The schedules are built only
  // after forcing, since key expansion runs on the active variant's S-box.
  void SetUp() override {
    if (!ImplSupported(GetParam())) {
      GTEST_SKIP() << ImplName(GetParam()) << " is not supported here";
    }
    ASSERT_TRUE(ForceImpl(GetParam()));
    ASSERT_EQ(ActiveImpl(), GetParam());
    key_ = SeededBytes(100, kKeyLen);
    iv_ = SeededBytes(101, kBlockLen);
    enc_.Set(std::span<const uint8_t, kKeyLen>(key_.data(), kKeyLen), Direction::kEncrypt);
    dec_.Set(std::span<const uint8_t, kKeyLen>(key_.data(), kKeyLen), Direction::kDecrypt);
  }
  // Restores BestImpl so the forced variant does not carry over into later tests, including the
  // unparameterized Sm4ImplTest.
  void TearDown() override { ForceImpl(BestImpl()); }

  // OpenSSL with the fixture's key and IV. It is the value every result of ours is compared
  // against.
  std::vector<uint8_t> Reference(Mode mode, bool encrypt, const std::vector<uint8_t>& in) const {
    return OpenSslSm4(mode, encrypt, key_, iv_, in);
  }

  // Ours, into an exactly sized output (so AddressSanitizer sees overruns).
  std::vector<uint8_t> Ours(Mode mode, bool encrypt, const std::vector<uint8_t>& in,
                            std::vector<uint8_t>* iv_out = nullptr) const {
    // The output is sized exactly to the input. `iv` is a copy, so `iv_` stays the starting
    // chaining value for every call.
    std::vector<uint8_t> out(in.size());
    std::vector<uint8_t> iv = iv_;
    std::span<uint8_t, kBlockLen> iv_span(iv.data(), kBlockLen);
    // ECB decryption is the same EcbCrypt call with the reversed schedule. Only the round keys
    // pick the direction.
    const RoundKeys rk = encrypt ? enc_.round_keys() : dec_.round_keys();
    bool ok = false;
    if (mode == Mode::kEcb) {
      ok = EcbCrypt(rk, out, in);
    } else {
      ok = encrypt ? CbcEncrypt(rk, iv_span, out, in) : CbcDecrypt(rk, iv_span, out, in);
    }
    // EXPECT rather than ASSERT, because gtest's ASSERT macros cannot be used in a function that
    // returns a value.
    EXPECT_TRUE(ok);
    // After CBC this is the updated chaining value; after ECB it is `iv_` unchanged.
    if (iv_out != nullptr) *iv_out = iv;
    return out;
  }

  std::vector<uint8_t> key_, iv_;
  Key enc_, dec_;
};

// The known answers of GB/T 32907 through ECB, including the block encrypted
// 1,000,000 times.
TEST_P(Sm4ModesTest, KnownAnswers) {
  // Each vector builds its own Key instead of the fixture's. It encrypts in place `iterations`
  // times, then decrypts as many times. With 1,000,000 iterations, one wrong round anywhere
  // changes the final block.
  smx::test::VectorFile("crypto/sm/vectors/sm4.txt")
      .ForEach(
          {"Key", "Plaintext", "Ciphertext"}, {"Iterations"},
          [](const smx::test::Vector& v) {
            const auto key = v.Bytes("Key");
            const auto plain = v.Bytes("Plaintext");
            // Vectors without an Iterations field are a single encryption.
            const long long iterations = v.Has("Iterations") ? v.Number("Iterations") : 1;
            ASSERT_EQ(key.size(), kKeyLen);
            const Key enc(std::span<const uint8_t, kKeyLen>(key.data(), kKeyLen), Direction::kEncrypt);
            const Key dec(std::span<const uint8_t, kKeyLen>(key.data(), kKeyLen), Direction::kDecrypt);
            std::vector<uint8_t> block = plain;
            for (long long i = 0; i < iterations; ++i) ASSERT_TRUE(EcbCrypt(enc.round_keys(), block, block));
            EXPECT_EQ(ToHex(block), ToHex(v.Bytes("Ciphertext")));
            for (long long i = 0; i < iterations; ++i) ASSERT_TRUE(EcbCrypt(dec.round_keys(), block, block));
            EXPECT_EQ(ToHex(block), ToHex(plain));
          },
          "Encrypt");
}

// The key expansion runs on the variant's own S-box: the round keys of
// GB/T 32907's example, in both directions.
TEST_P(Sm4ModesTest, RoundKeys) {
  smx::test::VectorFile("crypto/sm/vectors/sm4.txt")
      .ForEach(
          {"Key", "Index", "RoundKey"}, {},
          [](const smx::test::Vector& v) {
            const auto key = v.Bytes("Key");
            const auto expected = v.Bytes("RoundKey");
            // The four RoundKey bytes are read big-endian: 01 02 03 04 becomes 0x01020304.
            const auto index = static_cast<size_t>(v.Number("Index"));
            ASSERT_EQ(key.size(), kKeyLen);
            ASSERT_EQ(expected.size(), 4u);
            ASSERT_LT(index, kNumRoundKeys);
            const uint32_t word = static_cast<uint32_t>(expected[0]) << 24 |
                                  static_cast<uint32_t>(expected[1]) << 16 |
                                  static_cast<uint32_t>(expected[2]) << 8 | expected[3];
            const Key enc(std::span<const uint8_t, kKeyLen>(key.data(), kKeyLen), Direction::kEncrypt);
            const Key dec(std::span<const uint8_t, kKeyLen>(key.data(), kKeyLen), Direction::kDecrypt);
            EXPECT_EQ(enc.round_keys()[index], word);
            // The decryption schedule is the encryption schedule reversed: encryption index 0 sits
            // at decryption index 31.
            EXPECT_EQ(dec.round_keys()[kNumRoundKeys - 1 - index], word);
          },
          "RoundKeys");
}

// Every length from 1 to 64 blocks covers each chunk size of the vector
// variants and every tail.
TEST_P(Sm4ModesTest, MatchesOpenSslForEveryLength) {
  for (size_t n = 1; n <= 64; ++n) {
    SCOPED_TRACE(n);
    // Seeding by n gives each length different data, 16*n bytes, whole blocks only.
    const auto plain = SeededBytes(n, 16 * n);
    for (Mode mode : {Mode::kEcb, Mode::kCbc}) {
      SCOPED_TRACE(mode == Mode::kEcb ? "ECB" : "CBC");
      const auto cipher = Reference(mode, true, plain);
      // OpenSSL's own round trip is checked first, so a broken reference fails here rather than
      // being blamed on our code.
      ASSERT_EQ(ToHex(Reference(mode, false, cipher)), ToHex(plain));
      std::vector<uint8_t> iv;
      EXPECT_EQ(ToHex(Ours(mode, true, plain, &iv)), ToHex(cipher));
      if (mode == Mode::kCbc) {
        // After CBC encryption the IV buffer holds the last ciphertext block. For n = 3 that is
        // cipher bytes 32..47.
        EXPECT_EQ(ToHex(iv), ToHex(&cipher[16 * (n - 1)], 16));
      }
      EXPECT_EQ(ToHex(Ours(mode, false, cipher, &iv)), ToHex(plain));
      if (mode == Mode::kCbc) {
        // Decryption leaves the same last ciphertext block, even though its output is plaintext.
        EXPECT_EQ(ToHex(iv), ToHex(&cipher[16 * (n - 1)], 16));
      }
    }
  }
}

TEST_P(Sm4ModesTest, MatchesOpenSslOnOneMebibyte) {
  // 1 << 20 bytes is 65536 blocks. EXPECT_TRUE on == reports only the expression, not megabytes of
  // hex.
  const auto plain = SeededBytes(7, 1 << 20);
  for (Mode mode : {Mode::kEcb, Mode::kCbc}) {
    SCOPED_TRACE(mode == Mode::kEcb ? "ECB" : "CBC");
    const auto cipher = Reference(mode, true, plain);
    EXPECT_TRUE(Ours(mode, true, plain) == cipher);
    EXPECT_TRUE(Ours(mode, false, cipher) == plain);
  }
}

// out == in: every block is read before its result is written, and CBC
// decryption keeps the ciphertext it still needs as the next chaining value.
TEST_P(Sm4ModesTest, InPlace) {
  // The counts are the powers of two up to 32, their neighbours, and 47, 64 and 100.
  for (size_t n : {1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 64, 100}) {
    SCOPED_TRACE(n);
    const auto plain = SeededBytes(1000 + n, 16 * n);
    const auto ecb = Reference(Mode::kEcb, true, plain);
    const auto cbc = Reference(Mode::kCbc, true, plain);

    // One buffer carries the whole sequence. The ECB round trip must restore `plain` exactly,
    // because CBC then encrypts from it.
    std::vector<uint8_t> buf = plain;
    ASSERT_TRUE(EcbCrypt(enc_.round_keys(), buf, buf));
    EXPECT_EQ(ToHex(buf), ToHex(ecb));
    ASSERT_TRUE(EcbCrypt(dec_.round_keys(), buf, buf));
    EXPECT_EQ(ToHex(buf), ToHex(plain));

    std::vector<uint8_t> iv = iv_;
    ASSERT_TRUE(CbcEncrypt(enc_.round_keys(), std::span<uint8_t, 16>(iv.data(), 16), buf, buf));
    EXPECT_EQ(ToHex(buf), ToHex(cbc));
    // CbcEncrypt left the last ciphertext block in `iv`, so it is reset before decrypting.
    iv = iv_;
    ASSERT_TRUE(CbcDecrypt(dec_.round_keys(), std::span<uint8_t, 16>(iv.data(), 16), buf, buf));
    EXPECT_EQ(ToHex(buf), ToHex(plain));
    // `buf` now holds plaintext, so this passes only if decryption kept the last ciphertext block
    // before overwriting it.
    EXPECT_EQ(ToHex(iv), ToHex(&cbc[16 * (n - 1)], 16));
  }
}

// A message cut into several calls with one IV buffer equals the message in
// one call, in both directions.
TEST_P(Sm4ModesTest, IvChainsAcrossCalls) {
  // The block counts of each split sum to 64, the whole message. {40, 0, 24} adds an empty call in
  // the middle, which must leave the chain untouched.
  const std::vector<std::vector<size_t>> splits = {{1, 63},  {5, 59},     {16, 48},      {32, 32},
                                                   {33, 31}, {7, 20, 37}, {1, 1, 1, 61}, {40, 0, 24}};
  const auto plain = SeededBytes(9, 64 * 16);
  const auto cipher = Reference(Mode::kCbc, true, plain);
  for (const auto& parts : splits) {
    SCOPED_TRACE(::testing::PrintToString(parts));
    // Each direction updates its own chaining buffer across calls, so the two need separate
    // copies.
    std::vector<uint8_t> enc_iv = iv_, dec_iv = iv_;
    std::vector<uint8_t> enc_out(plain.size()), dec_out(plain.size());
    size_t off = 0;
    for (size_t blocks : parts) {
      const size_t len = 16 * blocks;
      ASSERT_TRUE(CbcEncrypt(enc_.round_keys(), std::span<uint8_t, 16>(enc_iv.data(), 16),
                             std::span(enc_out).subspan(off, len), std::span(plain).subspan(off, len)));
      ASSERT_TRUE(CbcDecrypt(dec_.round_keys(), std::span<uint8_t, 16>(dec_iv.data(), 16),
                             std::span(dec_out).subspan(off, len), std::span(cipher).subspan(off, len)));
      // Each call covers the next `len` bytes of both the input and the output.
      off += len;
    }
    EXPECT_TRUE(enc_out == cipher);
    EXPECT_TRUE(dec_out == plain);
  }
}

// Partial blocks and mismatched sizes are refused before anything is
// written; an empty input is a no-op.
TEST_P(Sm4ModesTest, RejectsBadSizes) {
  struct Case {
    size_t in_len, out_len;
  };
  // 15, 17 and 33 are not whole blocks. 32->16 and 16->32 are whole blocks but of different
  // lengths.
  for (const Case& c : {Case{15, 15}, Case{17, 17}, Case{33, 33}, Case{32, 16}, Case{16, 32}}) {
    SCOPED_TRACE(::testing::Message() << c.in_len << " -> " << c.out_len);
    const std::vector<uint8_t> in(c.in_len, 0x5a);
    // The 0xee fill shows any byte written by a refused call.
    std::vector<uint8_t> out(c.out_len, 0xee);
    std::vector<uint8_t> iv = iv_;
    std::span<uint8_t, 16> iv_span(iv.data(), 16);
    EXPECT_FALSE(EcbCrypt(enc_.round_keys(), out, in));
    EXPECT_FALSE(CbcEncrypt(enc_.round_keys(), iv_span, out, in));
    EXPECT_FALSE(CbcDecrypt(dec_.round_keys(), iv_span, out, in));
    EXPECT_EQ(out, std::vector<uint8_t>(c.out_len, 0xee));
    // All three refusals share `iv`, so this also shows a refused CBC call does not advance the
    // chaining value.
    EXPECT_EQ(iv, iv_);
  }
  std::vector<uint8_t> iv = iv_;
  // Empty input and output succeed, write nothing, and leave the IV as it was.
  EXPECT_TRUE(CbcEncrypt(enc_.round_keys(), std::span<uint8_t, 16>(iv.data(), 16), {}, {}));
  EXPECT_TRUE(CbcDecrypt(dec_.round_keys(), std::span<uint8_t, 16>(iv.data(), 16), {}, {}));
  EXPECT_TRUE(EcbCrypt(enc_.round_keys(), {}, {}));
  EXPECT_EQ(iv, iv_);
}

// All three variants are always instantiated. SetUp skips the ones this CPU lacks.
INSTANTIATE_TEST_SUITE_P(Variants, Sm4ModesTest,
                         ::testing::Values(Impl::kPortable, Impl::kAesniAvx, Impl::kGfniAvx512),
                         [](const ::testing::TestParamInfo<Impl>& info) {
                           std::string name = ImplName(info.param);
                           for (char& c : name) {
                             // A '-' in the test name is replaced with '_', since gtest accepts
                             // only letters, digits and underscores in parameter names.
                             if (c == '-') c = '_';
                           }
                           return name;
                         });

// The portable variant and BestImpl must both be runnable. Each compiled variant either is refused
// by ForceImpl or becomes the active one. The test ends by restoring BestImpl.
TEST(Sm4ImplTest, SelectionReportsTheActiveVariant) {
  EXPECT_TRUE(ImplSupported(Impl::kPortable));
  EXPECT_TRUE(ImplSupported(BestImpl()));
  for (Impl impl : CompiledImpls()) {
    if (!ImplSupported(impl)) {
      EXPECT_FALSE(ForceImpl(impl));
      continue;
    }
    EXPECT_TRUE(ForceImpl(impl));
    EXPECT_EQ(ActiveImpl(), impl);
  }
  ForceImpl(BestImpl());
  EXPECT_EQ(ActiveImpl(), BestImpl());
}

}  // namespace
}  // namespace smx::sm4
