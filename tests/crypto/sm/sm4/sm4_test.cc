// The word-level SM4 interface: known answers of GB/T 32907, the key
// schedule, and the one-block CBC step.
#include "crypto/sm/sm4/sm4.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "crypto/sm/sm4/sm4_modes.h"
#include "crypto/sm/sm4/sm4_tables.h"
#include "tests/crypto/sm/sm4/openssl_sm4.h"
#include "tests/support/vector_file.h"

namespace smx::sm4 {
namespace {

using smx::test::ToHex;
using smx::test::Vector;
using smx::test::VectorFile;
using Words = std::array<uint32_t, 4>;

constexpr char kVectors[] = "crypto/sm/vectors/sm4.txt";

Words WordsOf(const std::vector<uint8_t>& bytes) {
  EXPECT_EQ(bytes.size(), 16u);
  Words w{};
  for (size_t i = 0; i < 4 && 4 * i + 3 < bytes.size(); ++i) {
    w[i] = static_cast<uint32_t>(bytes[4 * i]) << 24 | static_cast<uint32_t>(bytes[4 * i + 1]) << 16 |
           static_cast<uint32_t>(bytes[4 * i + 2]) << 8 | bytes[4 * i + 3];
  }
  return w;
}

uint32_t Word(const std::vector<uint8_t>& bytes) {
  EXPECT_EQ(bytes.size(), 4u);
  uint32_t w = 0;
  for (uint8_t b : bytes) w = w << 8 | b;
  return w;
}

std::vector<uint8_t> BytesOf(const Words& w) {
  std::vector<uint8_t> out;
  for (uint32_t x : w) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(x >> shift));
  }
  return out;
}

std::array<uint32_t, 32> Schedule(const std::vector<uint8_t>& key) {
  const Words mk = WordsOf(key);
  std::array<uint32_t, 32> rk{};
  EXPECT_EQ(_SM4_ExtendKey(mk.data(), rk.data()), 1);
  return rk;
}

TEST(Sm4Test, Constants) {
  VectorFile(kVectors).ForEach(
      {"FK", "CK0", "CK31"}, {},
      [](const Vector& v) {
        const Words fk = WordsOf(v.Bytes("FK"));
        for (int i = 0; i < 4; ++i) EXPECT_EQ(kFk[i], fk[i]) << i;
        EXPECT_EQ(G_SBOX.ck[0], Word(v.Bytes("CK0")));
        EXPECT_EQ(G_SBOX.ck[31], Word(v.Bytes("CK31")));
      },
      "Constants");
}

TEST(Sm4Test, RoundKeys) {
  VectorFile(kVectors).ForEach(
      {"Key", "Index", "RoundKey"}, {},
      [](const Vector& v) {
        const auto rk = Schedule(v.Bytes("Key"));
        const auto index = static_cast<size_t>(v.Number("Index"));
        ASSERT_LT(index, 32u);
        EXPECT_EQ(rk[index], Word(v.Bytes("RoundKey")));
      },
      "RoundKeys");
}

// The known answers through the word-level cipher and the one-block CBC step
// with a zero IV (which is ECB); each decrypts back with the reversed
// schedule. (sm4_modes_test runs them on every variant.)
TEST(Sm4Test, KnownAnswers) {
  VectorFile(kVectors).ForEach(
      {"Key", "Plaintext", "Ciphertext"}, {"Iterations"},
      [](const Vector& v) {
        const auto key = v.Bytes("Key");
        const auto plain = v.Bytes("Plaintext");
        const auto cipher = v.Bytes("Ciphertext");
        const long long iterations = v.Has("Iterations") ? v.Number("Iterations") : 1;
        auto rk = Schedule(key);

        Words w = WordsOf(plain);
        for (long long i = 0; i < iterations; ++i)
          _SM4_CipherPlaintextTransform(w.data(), rk.data(), w.data());
        EXPECT_EQ(ToHex(BytesOf(w)), ToHex(cipher));
        ASSERT_EQ(_SM4_InvertRoundKey(rk.data()), 1);
        for (long long i = 0; i < iterations; ++i)
          _SM4_CipherPlaintextTransform(w.data(), rk.data(), w.data());
        EXPECT_EQ(ToHex(BytesOf(w)), ToHex(plain));

        if (iterations == 1) {
          const auto enc = Schedule(key);
          uint8_t iv[16] = {};
          uint8_t out[16];
          ASSERT_EQ(SM4_cbc_encrypt(plain.data(), enc.data(), iv, out, 1), 1);
          EXPECT_EQ(ToHex(out, 16), ToHex(cipher));
          std::memset(iv, 0, sizeof(iv));
          ASSERT_EQ(SM4_cbc_encrypt(cipher.data(), rk.data(), iv, out, 0), 1);
          EXPECT_EQ(ToHex(out, 16), ToHex(plain));
        }
      },
      "Encrypt");
}

// The word functions, composed exactly as GB/T 32907 §6-§7 define the
// cipher, give the standard's example: checks F, T, T', L, L', τ and the key
// expansion independently of the table-driven rounds.
TEST(Sm4Test, WordFunctionsComposeToTheStandardCipher) {
  VectorFile(kVectors).ForEach(
      {"Key", "Plaintext", "Ciphertext"}, {"Iterations"},
      [](const Vector& v) {
        const long long iterations = v.Has("Iterations") ? v.Number("Iterations") : 1;
        const Words mk = WordsOf(v.Bytes("Key"));
        uint32_t k[36];
        for (int i = 0; i < 4; ++i) k[i] = mk[i] ^ kFk[i];
        uint32_t rk[32];
        for (int i = 0; i < 32; ++i) {
          uint32_t t = 0;
          ASSERT_EQ(_SM4_TDashTransform(k[i + 1] ^ k[i + 2] ^ k[i + 3] ^ G_SBOX.ck[i], &t), 1);
          rk[i] = k[i + 4] = k[i] ^ t;
        }
        uint32_t x[36];
        const Words p = WordsOf(v.Bytes("Plaintext"));
        std::copy(p.begin(), p.end(), x);
        for (long long n = 0; n < iterations; ++n) {
          for (int i = 0; i < 32; ++i) ASSERT_EQ(_SM4_FTransform(&x[i], rk[i], &x[i + 4]), 1);
          const uint32_t r[4] = {x[35], x[34], x[33], x[32]};
          std::copy(r, r + 4, x);
        }
        EXPECT_EQ(ToHex(BytesOf({x[0], x[1], x[2], x[3]})), ToHex(v.Bytes("Ciphertext")));

        // T = L o τ and T' = L' o τ.
        for (uint32_t a : {0u, 1u, 0x01234567u, 0xffffffffu, x[17]}) {
          uint32_t tau = 0, l = 0, ld = 0, t = 0, td = 0;
          _SM4_NLTransform(a, &tau);
          _SM4_LTransform(tau, &l);
          _SM4_LDashTransform(tau, &ld);
          _SM4_TTransform(a, &t);
          _SM4_TDashTransform(a, &td);
          EXPECT_EQ(t, l);
          EXPECT_EQ(td, ld);
        }
      },
      "Encrypt");
}

// Small values worked out by hand from the definitions and the S-box table
// (GB/T 32907 §6.2: S(00) = d6, S(01) = 90, S(02) = e9, S(03) = fe).
TEST(Sm4Test, TransformsOfSmallValues) {
  uint32_t r = 0;
  EXPECT_EQ(_SM4_NLTransform(0x00010203, &r), 1);
  EXPECT_EQ(r, 0xd690e9feu);
  EXPECT_EQ(_SM4_LTransform(1, &r), 1);
  EXPECT_EQ(r, 0x01040405u);  // bits 0, 2, 10, 18, 24
  EXPECT_EQ(_SM4_LDashTransform(1, &r), 1);
  EXPECT_EQ(r, 0x00802001u);  // bits 0, 13, 23
  EXPECT_EQ(_SM4_LTransform(0x80000000, &r), 1);
  EXPECT_EQ(r, 0x80000000u ^ 0x2u ^ 0x200u ^ 0x20000u ^ 0x800000u);  // rotations wrap around
}

TEST(Sm4Test, InvertRoundKeyReversesInPlace) {
  uint32_t rk[32];
  for (uint32_t i = 0; i < 32; ++i) rk[i] = i;
  ASSERT_EQ(_SM4_InvertRoundKey(rk), 1);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(rk[i], 31 - i);
  ASSERT_EQ(_SM4_InvertRoundKey(rk), 1);
  for (uint32_t i = 0; i < 32; ++i) EXPECT_EQ(rk[i], i);
}

TEST(Sm4Test, NullArgumentsFailWithoutWriting) {
  uint32_t w[4] = {1, 2, 3, 4};
  uint32_t rk[32] = {};
  uint8_t block[16] = {};
  uint8_t iv[16] = {};
  uint32_t out = 7;
  EXPECT_EQ(_SM4_NLTransform(0, nullptr), 0);
  EXPECT_EQ(_SM4_LTransform(0, nullptr), 0);
  EXPECT_EQ(_SM4_LDashTransform(0, nullptr), 0);
  EXPECT_EQ(_SM4_TTransform(0, nullptr), 0);
  EXPECT_EQ(_SM4_TDashTransform(0, nullptr), 0);
  EXPECT_EQ(_SM4_FTransform(nullptr, 0, &out), 0);
  EXPECT_EQ(out, 7u);
  EXPECT_EQ(_SM4_CipherPlaintextTransform(w, nullptr, w), 0);
  EXPECT_EQ(_SM4_ExtendKey(nullptr, rk), 0);
  EXPECT_EQ(_SM4_InvertRoundKey(nullptr), 0);
  EXPECT_EQ(_SM4_encrypt(w, rk, nullptr, w, 1), 0);
  EXPECT_EQ(w[0], 1u);
  EXPECT_EQ(SM4_cbc_encrypt(block, rk, nullptr, block, 1), 0);
  EXPECT_EQ(SM4_cbc_encrypt(nullptr, rk, iv, block, 1), 0);
}

class Sm4CbcStepTest : public ::testing::Test {
 protected:
  void SetUp() override {
    key_ = test::SeededBytes(1, 16);
    iv_ = test::SeededBytes(2, 16);
    plain_ = test::SeededBytes(3, 48);
    enc_ = Schedule(key_);
    dec_ = enc_;
    _SM4_InvertRoundKey(dec_.data());
    expected_ = test::OpenSslSm4(test::Mode::kCbc, true, key_, iv_, plain_);
  }

  std::vector<uint8_t> key_, iv_, plain_, expected_;
  std::array<uint32_t, 32> enc_{}, dec_{};
};

// Blocks encrypted in separate calls with one IV buffer form one CBC
// message; the buffer ends holding the last ciphertext block.
TEST_F(Sm4CbcStepTest, CallsChainThroughTheIvBuffer) {
  std::vector<uint8_t> iv = iv_, out(plain_.size());
  for (size_t off = 0; off < plain_.size(); off += 16) {
    ASSERT_EQ(SM4_cbc_encrypt(&plain_[off], enc_.data(), iv.data(), &out[off], 1), 1);
    EXPECT_EQ(ToHex(iv), ToHex(&out[off], 16));
  }
  EXPECT_EQ(ToHex(out), ToHex(expected_));
}

// Decrypting in place gives the plaintext and leaves the last ciphertext
// block in the IV buffer.
TEST_F(Sm4CbcStepTest, DecryptsInPlace) {
  std::vector<uint8_t> iv = iv_, buf = expected_;
  for (size_t off = 0; off < buf.size(); off += 16) {
    ASSERT_EQ(SM4_cbc_encrypt(&buf[off], dec_.data(), iv.data(), &buf[off], 0), 1);
  }
  EXPECT_EQ(ToHex(buf), ToHex(plain_));
  EXPECT_EQ(ToHex(iv), ToHex(&expected_[32], 16));
}

// The word step: in and out may be the same words, and the IV words follow
// the ciphertext in both directions.
TEST_F(Sm4CbcStepTest, WordStepInPlace) {
  Words iv = WordsOf(iv_);
  Words w = WordsOf({plain_.begin(), plain_.begin() + 16});
  ASSERT_EQ(_SM4_encrypt(w.data(), enc_.data(), iv.data(), w.data(), 1), 1);
  EXPECT_EQ(ToHex(BytesOf(w)), ToHex(&expected_[0], 16));
  EXPECT_EQ(iv, w);
  iv = WordsOf(iv_);
  ASSERT_EQ(_SM4_encrypt(w.data(), dec_.data(), iv.data(), w.data(), 0), 1);
  EXPECT_EQ(ToHex(BytesOf(w)), ToHex(&plain_[0], 16));
  EXPECT_EQ(ToHex(BytesOf(iv)), ToHex(&expected_[0], 16));
}

TEST(Sm4KeyTest, ScheduleDirectionsAndWipe) {
  const auto key = test::SeededBytes(4, 16);
  const auto rk = Schedule(key);
  Key enc(std::span<const uint8_t, 16>(key.data(), 16), Direction::kEncrypt);
  Key dec(std::span<const uint8_t, 16>(key.data(), 16), Direction::kDecrypt);
  for (size_t i = 0; i < 32; ++i) {
    EXPECT_EQ(enc.round_keys()[i], rk[i]);
    EXPECT_EQ(dec.round_keys()[i], rk[31 - i]);
  }
  Key copy = enc;
  enc.Cleanse();
  for (uint32_t w : enc.round_keys()) EXPECT_EQ(w, 0u);
  EXPECT_EQ(copy.round_keys()[0], rk[0]);  // a copy owns its own schedule

  std::array<uint32_t, 32> loose = rk;
  CleanseRoundKeys(loose);
  for (uint32_t w : loose) EXPECT_EQ(w, 0u);
}

}  // namespace
}  // namespace smx::sm4
