// The kernel's SM4 data encryption: known answers, cross-checks against the
// OpenSSL package's own SM3 and SM4 (fetched with "provider=default"), sizes,
// argument checks and the rule that a failure writes no output.
#include <gtest/gtest.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/SM4DataEncryption.h"
#include "libs/smkernel/SM4DataEncryptionInternal.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using smx::test::ToHex;
using smx::test::VectorFile;

// Vector file with "Pin", "Ecb" and "RoundKeys" sections.
constexpr char kVectors[] = "libs/smkernel/vectors/sm4_data_encryption.txt";

// mt19937 is fully specified by the standard, so a seed gives the same bytes everywhere. Only the
// low byte of each 32-bit draw is kept.
Bytes SeededBytes(size_t len, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes out(len);
  for (auto& b : out) b = static_cast<uint8_t>(rng());
  return out;
}

// The package's SM3, as an independent reference.
Bytes PackageSm3(const Bytes& msg) {
  // SM3 is fetched from the default provider, so the reference is the package's own
  // implementation. On failure the result is empty, and comparisons against it then fail visibly.
  smx::UniquePtr<EVP_MD> md(EVP_MD_fetch(nullptr, "SM3", "provider=default"));
  Bytes out(32);
  unsigned int len = 0;
  if (md == nullptr || EVP_Digest(msg.data(), msg.size(), out.data(), &len, md.get(), nullptr) != 1) {
    ADD_FAILURE() << "the package's SM3 failed";
    return {};
  }
  return out;
}

// The package's SM4 ("SM4-CBC" or "SM4-ECB"), as an independent reference.
// Empty on failure (a padding check, say); `expect_ok` reports it.
Bytes PackageSm4(const char* name, bool encrypt, bool padding, const Bytes& key, const Bytes& iv,
                 const Bytes& in, bool expect_ok = true) {
  // The SM4 cipher is fetched from the default provider. An empty iv passes null, which ECB needs.
  // expect_ok = false lets a caller probe a failing decryption without recording a failure.
  smx::UniquePtr<EVP_CIPHER> cipher(EVP_CIPHER_fetch(nullptr, name, "provider=default"));
  smx::UniquePtr<EVP_CIPHER_CTX> ctx(EVP_CIPHER_CTX_new());
  // One block beyond the input is room for PKCS#7 padding, which adds 1 to 16 bytes.
  Bytes out(in.size() + 16);
  int len = 0, final_len = 0;
  // The && chain stops at the first failing step; only a run through Final with every step
  // returning 1 counts.
  const bool ok =
      cipher != nullptr && ctx != nullptr &&
      EVP_CipherInit_ex2(ctx.get(), cipher.get(), key.data(), iv.empty() ? nullptr : iv.data(),
                         encrypt ? 1 : 0, nullptr) == 1 &&
      EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) == 1 &&
      EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) == 1 &&
      EVP_CipherFinal_ex(ctx.get(), out.data() + len, &final_len) == 1;
  if (!ok) {
    if (expect_ok) ADD_FAILURE() << "the package's " << name << " failed";
    return {};
  }
  // Update and Final together give the true size. Encrypting 20 bytes gives 16 from Update and 16
  // from Final, 32 in all.
  out.resize(static_cast<size_t>(len + final_len));
  return out;
}

// An output pair preset to sentinels, so a test sees whether anything was
// written; owns what it receives.
struct Output {
  // data starts out pointing at this object's own sentinel field, so written() can tell whether
  // the callee replaced the pointer.
  u8* data = reinterpret_cast<u8*>(&sentinel);
  // -7 marks the length as not set by the callee.
  int len = -7;
  int sentinel = 0;

  ~Output() {
    // Only a replaced pointer is freed, with delete[].
    if (written()) delete[] data;
  }
  bool written() const { return data != reinterpret_cast<const u8*>(&sentinel); }
  bool untouched() const { return !written() && len == -7; }
  // Empty when nothing was written or the length is not positive.
  Bytes bytes() const { return written() && len > 0 ? Bytes(data, data + len) : Bytes{}; }
};

Bytes EncryptCbc(const Bytes& plain, const Bytes& iv, const Bytes& key) {
  Output out;
  // A non-OK result is recorded as a failure, but whatever was written is still returned, so later
  // comparisons show the damage too.
  EXPECT_EQ(
      SM4_Encrypt_CBC(plain.data(), static_cast<int>(plain.size()), iv.data(), static_cast<int>(iv.size()),
                      key.data(), static_cast<int>(key.size()), &out.data, &out.len),
      QUZO_OK);
  return out.bytes();
}

Bytes DecryptCbc(const Bytes& cipher, const Bytes& iv, const Bytes& key) {
  Output out;
  EXPECT_EQ(
      SM4_Decrypt_CBC(cipher.data(), static_cast<int>(cipher.size()), iv.data(), static_cast<int>(iv.size()),
                      key.data(), static_cast<int>(key.size()), &out.data, &out.len),
      QUZO_OK);
  return out.bytes();
}

// ---------------------------------------------------------------------------
// PIN-derived form

TEST(SM4ByPinTest, KnownAnswersAgreeWithThePackage) {
  // Each "Pin" record is first rebuilt with the package: D = SM3(PIN || 00 00 00 01), IV =
  // D[0..15], key = D[16..31], then SM4-CBC with padding. After that, the kernel's PIN functions
  // must give the same ciphertext and decrypt it back.
  VectorFile(kVectors).ForEach(
      {"Pin", "Plaintext", "D", "Ciphertext"}, {},
      [](const smx::test::Vector& v) {
        SCOPED_TRACE(v.where());
        const std::string pin = v.Text("Pin");
        const Bytes plain = v.Bytes("Plaintext");
        const Bytes d = v.Bytes("D");
        const Bytes expected = v.Bytes("Ciphertext");

        // The vector itself, recomputed with the package's SM3 and SM4.
        Bytes kdf_input(pin.begin(), pin.end());
        // The PIN's bytes without a terminating zero, then a big-endian 32-bit 1.
        kdf_input.insert(kdf_input.end(), {0, 0, 0, 1});
        EXPECT_EQ(ToHex(PackageSm3(kdf_input)), ToHex(d));
        // The first 16 bytes of D are the IV and the last 16 the key; a different split would not
        // reproduce the expected ciphertext.
        const Bytes iv(d.begin(), d.begin() + 16), key(d.begin() + 16, d.end());
        EXPECT_EQ(ToHex(PackageSm4("SM4-CBC", true, true, key, iv, plain)), ToHex(expected));

        Output enc;
        ASSERT_EQ(
            SM4EncryptByPin(plain.data(), static_cast<int>(plain.size()), pin.c_str(), &enc.data, &enc.len),
            QUZO_OK);
        EXPECT_EQ(ToHex(enc.bytes()), ToHex(expected));

        Output dec;
        ASSERT_EQ(SM4DecryptByPin(expected.data(), static_cast<int>(expected.size()), pin.c_str(), &dec.data,
                                  &dec.len),
                  QUZO_OK);
        EXPECT_EQ(ToHex(dec.bytes()), ToHex(plain));
      },
      "Pin");
}

TEST(SM4ByPinTest, AnotherPinFailsAndWritesNothing) {
  const Bytes plain = SeededBytes(40, 3);
  Output enc;
  // 40 bytes encrypt to 48 under PIN "123456". A PIN one digit off, the empty PIN and a longer one
  // must each give QUZO_E_FAIL with dec untouched.
  ASSERT_EQ(SM4EncryptByPin(plain.data(), static_cast<int>(plain.size()), "123456", &enc.data, &enc.len),
            QUZO_OK);
  for (const char* pin : {"123457", "", "1234567"}) {
    SCOPED_TRACE(pin);
    Output dec;
    EXPECT_EQ(SM4DecryptByPin(enc.data, enc.len, pin, &dec.data, &dec.len), QUZO_E_FAIL);
    EXPECT_TRUE(dec.untouched());
  }
}

TEST(SM4ByPinTest, NullPinIsRefused) {
  const Bytes plain = SeededBytes(16, 4);
  Output out;
  // A null PIN is refused in both directions before any output is touched.
  EXPECT_EQ(SM4EncryptByPin(plain.data(), 16, nullptr, &out.data, &out.len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM4DecryptByPin(plain.data(), 16, nullptr, &out.data, &out.len), QUZO_E_INVALIDARG);
  EXPECT_TRUE(out.untouched());
}

TEST(SM4ByPinTest, InnerFailureCodePassesUp) {
  Output out;
  const u8 byte = 1;
  // A negative length comes back as the inner QUZO_E_INVALIDARG, and a 1-byte ciphertext, which is
  // not a whole block, as QUZO_E_FAIL. The PIN layer passes both codes up unchanged.
  EXPECT_EQ(SM4EncryptByPin(&byte, -1, "123456", &out.data, &out.len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM4DecryptByPin(&byte, 1, "123456", &out.data, &out.len), QUZO_E_FAIL);
  EXPECT_TRUE(out.untouched());
}

// ---------------------------------------------------------------------------
// SM4-CBC with PKCS#7 padding

struct PaddedSizeCase {
  // Plaintext length and the ciphertext length padding must give: the next multiple of 16 strictly
  // above.
  size_t plain_len;
  int cipher_len;
};

class SM4CbcSizeTest : public ::testing::TestWithParam<PaddedSizeCase> {};

TEST_P(SM4CbcSizeTest, PadsToTheNextBlockAndDecryptsBack) {
  const auto& c = GetParam();
  const Bytes key = SeededBytes(16, 10), iv = SeededBytes(16, 11);
  const Bytes plain = SeededBytes(c.plain_len, 12 + static_cast<uint32_t>(c.plain_len));

  Output enc;
  // The ciphertext must have the expected length, match the package byte for byte, and decrypt
  // back to the plaintext.
  ASSERT_EQ(SM4_Encrypt_CBC(plain.data(), static_cast<int>(plain.size()), iv.data(), 16, key.data(), 16,
                            &enc.data, &enc.len),
            QUZO_OK);
  EXPECT_EQ(enc.len, c.cipher_len);
  EXPECT_EQ(ToHex(enc.bytes()), ToHex(PackageSm4("SM4-CBC", true, true, key, iv, plain)));

  Output dec;
  ASSERT_EQ(SM4_Decrypt_CBC(enc.data, enc.len, iv.data(), 16, key.data(), 16, &dec.data, &dec.len), QUZO_OK);
  EXPECT_EQ(ToHex(dec.bytes()), ToHex(plain));
  // The buffer is one block larger than the ciphertext and zero after the
  // plaintext, so a text reads as a zero-terminated string.
  for (int i = dec.len; i < enc.len + 16; ++i) EXPECT_EQ(dec.data[i], 0) << i;
}

// 15 gives 16, but 16 gives 32, because a length already on a block boundary still gets a whole
// block of padding. 33 needs three blocks.
INSTANTIATE_TEST_SUITE_P(Sizes, SM4CbcSizeTest,
                         ::testing::Values(PaddedSizeCase{1, 16}, PaddedSizeCase{15, 16},
                                           PaddedSizeCase{16, 32}, PaddedSizeCase{17, 32},
                                           PaddedSizeCase{31, 32}, PaddedSizeCase{33, 48}));

TEST(SM4CbcTest, RoundTripsWithThePackageBothWays) {
  // 64 seeds with lengths 1 + seed * 7 % 200: seed 0 gives 1 byte, seed 30 gives 1 + 210 % 200 =
  // 11. Each seed checks the kernel and the package encrypting alike and each decrypting the
  // other's output.
  for (uint32_t seed = 0; seed < 64; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes key = SeededBytes(16, 1000 + seed), iv = SeededBytes(16, 2000 + seed);
    const Bytes plain = SeededBytes(1 + seed * 7 % 200, 3000 + seed);
    const Bytes ours = EncryptCbc(plain, iv, key);
    EXPECT_EQ(ToHex(ours), ToHex(PackageSm4("SM4-CBC", true, true, key, iv, plain)));
    EXPECT_EQ(ToHex(PackageSm4("SM4-CBC", false, true, key, iv, ours)), ToHex(plain));
    const Bytes theirs = PackageSm4("SM4-CBC", true, true, key, iv, plain);
    EXPECT_EQ(ToHex(DecryptCbc(theirs, iv, key)), ToHex(plain));
  }
}

TEST(SM4CbcTest, LongerIvAndKeyBuffersUseTheirFirst16BytesWhenEncrypting) {
  const Bytes key24 = SeededBytes(24, 20), iv24 = SeededBytes(24, 21);
  const Bytes key(key24.begin(), key24.begin() + 16), iv(iv24.begin(), iv24.begin() + 16);
  const Bytes plain = SeededBytes(21, 22);
  // 24-byte IV and key buffers encrypt exactly as their first 16 bytes do, so the extra bytes are
  // ignored.
  EXPECT_EQ(ToHex(EncryptCbc(plain, iv24, key24)), ToHex(PackageSm4("SM4-CBC", true, true, key, iv, plain)));

  // Decryption insists on 16 exactly.
  const Bytes cipher = EncryptCbc(plain, iv, key);
  Output out;
  // Decryption refuses a 24-byte IV or key with QUZO_E_INVALIDARG, leaving the output untouched.
  EXPECT_EQ(SM4_Decrypt_CBC(cipher.data(), static_cast<int>(cipher.size()), iv24.data(), 24, key.data(), 16,
                            &out.data, &out.len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(SM4_Decrypt_CBC(cipher.data(), static_cast<int>(cipher.size()), iv.data(), 16, key24.data(), 24,
                            &out.data, &out.len),
            QUZO_E_INVALIDARG);
  EXPECT_TRUE(out.untouched());
}

struct DecryptFailureCase {
  const char* name;
  // The valid ciphertext is cut to this length or extended with 0x5a bytes.
  size_t cipher_len;  // bytes of the ciphertext fed in
  // Flips the lowest bit of the key's first byte before decrypting.
  bool wrong_key;
};

class SM4CbcDecryptFailureTest : public ::testing::TestWithParam<DecryptFailureCase> {};

TEST_P(SM4CbcDecryptFailureTest, FailsAndLeavesTheOutputsAlone) {
  const auto& c = GetParam();
  const Bytes key = SeededBytes(16, 30), iv = SeededBytes(16, 31);
  // 20 bytes pad to a 32-byte ciphertext, so 32 keeps it whole, 17 leaves a partial second block
  // and 0 leaves nothing.
  Bytes cipher = EncryptCbc(SeededBytes(20, 32), iv, key);  // 32 bytes
  cipher.resize(c.cipher_len, 0x5a);
  Bytes used_key = key;
  if (c.wrong_key) used_key[0] ^= 1;
  Output out;
  // Every case must be QUZO_E_FAIL rather than an argument error, with both outputs unchanged.
  EXPECT_EQ(SM4_Decrypt_CBC(cipher.data(), static_cast<int>(cipher.size()), iv.data(), 16, used_key.data(),
                            16, &out.data, &out.len),
            QUZO_E_FAIL);
  EXPECT_TRUE(out.untouched());
}

// The wrong key of this case is known to fail the padding check (the outcome
// is fixed by the seeded data).
INSTANTIATE_TEST_SUITE_P(Cases, SM4CbcDecryptFailureTest,
                         ::testing::Values(DecryptFailureCase{"WrongKey", 32, true},
                                           DecryptFailureCase{"Empty", 0, false},
                                           DecryptFailureCase{"SeventeenBytes", 17, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SM4CbcTest, EmptyInputWithNullDataFailsToDecrypt) {
  const Bytes key = SeededBytes(16, 33), iv = SeededBytes(16, 34);
  Output out;
  // Null data with length 0 is accepted as arguments but fails as a decryption, like the 0-byte
  // case above.
  EXPECT_EQ(SM4_Decrypt_CBC(nullptr, 0, iv.data(), 16, key.data(), 16, &out.data, &out.len), QUZO_E_FAIL);
  EXPECT_TRUE(out.untouched());
}

// Arguments refused before anything is read or written. The data buffer is
// small: a length check that came too late would overrun it under ASan.
enum class Op { kEncryptCbc, kDecryptCbc, kEncryptNopad, kDecryptNopad };

struct ArgCase {
  // Which entry point to call, each argument's null-ness and length, and the mode type, which is
  // used only by the no-padding calls.
  const char* name;
  Op op;
  bool null_data;
  int len;
  bool null_iv;
  int iv_len;
  bool null_key;
  int key_len;
  bool null_out;
  SM4EncrytType type;
};

class SM4ArgumentTest : public ::testing::TestWithParam<ArgCase> {};

TEST_P(SM4ArgumentTest, RefusedWithInvalidArgAndNothingWritten) {
  const auto& c = GetParam();
  // The data buffer holds 32 bytes, so a huge length such as INT_MAX - 15 must be refused before
  // any read.
  const Bytes data = SeededBytes(32, 40), iv = SeededBytes(16, 41), key = SeededBytes(16, 42);
  const u8* d = c.null_data ? nullptr : data.data();
  const u8* i = c.null_iv ? nullptr : iv.data();
  const u8* k = c.null_key ? nullptr : key.data();
  Output out;
  // A null-output case passes a null pointer for the data out-pointer while the length pointer
  // stays valid.
  u8** out_data = c.null_out ? nullptr : &out.data;
  QUZO_RESULT result = QUZO_OK;
  switch (c.op) {
    case Op::kEncryptCbc:
      result = SM4_Encrypt_CBC(d, c.len, i, c.iv_len, k, c.key_len, out_data, &out.len);
      break;
    case Op::kDecryptCbc:
      result = SM4_Decrypt_CBC(d, c.len, i, c.iv_len, k, c.key_len, out_data, &out.len);
      break;
    case Op::kEncryptNopad:
      result = SM4_Encrypt_Nopadding(d, c.len, i, c.iv_len, k, c.key_len, c.type, out_data, &out.len);
      break;
    case Op::kDecryptNopad:
      result = SM4_Decrypt_Nopadding(d, c.len, i, c.iv_len, k, c.key_len, c.type, out_data, &out.len);
      break;
  }
  // Every row must be QUZO_E_INVALIDARG, with both outputs still at their sentinels.
  EXPECT_EQ(result, QUZO_E_INVALIDARG);
  EXPECT_TRUE(out.untouched());
}

// Short aliases that keep the table rows on one line.
constexpr SM4EncrytType kCbc = SM4_CBC;
constexpr SM4EncrytType kEcb = SM4_ECB;

// INT_MAX - 15 is 2^31 - 16, already a multiple of 16. Padding adds a block and reaches 2^31, past
// INT_MAX, so encryption must refuse. Decryption's buffer is also one block larger, so the same
// length is refused there. Without padding, lengths must be whole blocks, and in CBC the IV must
// be exactly 16 bytes: 0, 15 and 24 are all refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, SM4ArgumentTest,
    ::testing::Values(
        // name, op, null data, len, null iv, iv len, null key, key len, null out, type
        ArgCase{"EncNullData", Op::kEncryptCbc, true, 16, false, 16, false, 16, false, kCbc},
        ArgCase{"EncZeroLen", Op::kEncryptCbc, false, 0, false, 16, false, 16, false, kCbc},
        ArgCase{"EncNegativeLen", Op::kEncryptCbc, false, -16, false, 16, false, 16, false, kCbc},
        ArgCase{"EncPaddedSizeOverflows", Op::kEncryptCbc, false, INT_MAX - 15, false, 16, false, 16, false,
                kCbc},
        ArgCase{"EncShortIv", Op::kEncryptCbc, false, 16, false, 15, false, 16, false, kCbc},
        ArgCase{"EncNullIv", Op::kEncryptCbc, false, 16, true, 16, false, 16, false, kCbc},
        ArgCase{"EncShortKey", Op::kEncryptCbc, false, 16, false, 16, false, 8, false, kCbc},
        ArgCase{"EncNullKey", Op::kEncryptCbc, false, 16, false, 16, true, 16, false, kCbc},
        ArgCase{"EncNullOut", Op::kEncryptCbc, false, 16, false, 16, false, 16, true, kCbc},
        ArgCase{"DecNullDataPositiveLen", Op::kDecryptCbc, true, 16, false, 16, false, 16, false, kCbc},
        ArgCase{"DecNegativeLen", Op::kDecryptCbc, false, -1, false, 16, false, 16, false, kCbc},
        ArgCase{"DecSizeOverflows", Op::kDecryptCbc, false, INT_MAX - 15, false, 16, false, 16, false, kCbc},
        ArgCase{"DecShortIv", Op::kDecryptCbc, false, 16, false, 8, false, 16, false, kCbc},
        ArgCase{"DecShortKey", Op::kDecryptCbc, false, 16, false, 16, false, 15, false, kCbc},
        ArgCase{"DecNullKey", Op::kDecryptCbc, false, 16, false, 16, true, 16, false, kCbc},
        ArgCase{"DecNullOut", Op::kDecryptCbc, false, 16, false, 16, false, 16, true, kCbc},
        ArgCase{"NopadEncPartialBlock", Op::kEncryptNopad, false, 17, false, 16, false, 16, false, kEcb},
        ArgCase{"NopadEncNegativeLen", Op::kEncryptNopad, false, -16, false, 16, false, 16, false, kEcb},
        ArgCase{"NopadEncNullData", Op::kEncryptNopad, true, 16, false, 16, false, 16, false, kEcb},
        ArgCase{"NopadEncCbcShortIv", Op::kEncryptNopad, false, 16, false, 15, false, 16, false, kCbc},
        ArgCase{"NopadEncCbcLongIv", Op::kEncryptNopad, false, 16, false, 24, false, 16, false, kCbc},
        ArgCase{"NopadEncShortKey", Op::kEncryptNopad, false, 16, false, 16, false, 15, false, kEcb},
        ArgCase{"NopadEncNullKey", Op::kEncryptNopad, false, 16, false, 16, true, 16, false, kEcb},
        ArgCase{"NopadDecPartialBlock", Op::kDecryptNopad, false, 8, false, 16, false, 16, false, kCbc},
        ArgCase{"NopadDecNegativeLen", Op::kDecryptNopad, false, INT_MIN, false, 16, false, 16, false, kCbc},
        ArgCase{"NopadDecCbcShortIv", Op::kDecryptNopad, false, 16, false, 0, false, 16, false, kCbc},
        ArgCase{"NopadDecLongKey", Op::kDecryptNopad, false, 16, false, 16, false, 24, false, kCbc}),
    [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// SM4 without padding, and the word-level helpers

TEST(SM4NopaddingTest, StandardExampleThroughEcb) {
  // Each "Ecb" record: one block is encrypted and decrypted without padding and with no IV. The
  // same block then goes through SM4_Init_Key and SM4_ecb_encrypt, where the decryption schedule
  // fed to that same block function decrypts.
  VectorFile(kVectors).ForEach(
      {"Key", "Plaintext", "Ciphertext"}, {},
      [](const smx::test::Vector& v) {
        SCOPED_TRACE(v.where());
        const Bytes key = v.Bytes("Key"), plain = v.Bytes("Plaintext"), cipher = v.Bytes("Ciphertext");
        Output enc;
        ASSERT_EQ(
            SM4_Encrypt_Nopadding(plain.data(), 16, nullptr, 0, key.data(), 16, SM4_ECB, &enc.data, &enc.len),
            QUZO_OK);
        EXPECT_EQ(ToHex(enc.bytes()), ToHex(cipher));
        Output dec;
        ASSERT_EQ(SM4_Decrypt_Nopadding(cipher.data(), 16, nullptr, 0, key.data(), 16, SM4_ECB, &dec.data,
                                        &dec.len),
                  QUZO_OK);
        EXPECT_EQ(ToHex(dec.bytes()), ToHex(plain));

        // The same block through the schedule helpers, both directions.
        for (const bool encrypt : {true, false}) {
          uint32_t* rk = nullptr;
          ASSERT_EQ(SM4_Init_Key(key.data(), 0, encrypt ? 1 : 0, &rk), QUZO_OK);
          u8 block[16];
          EXPECT_EQ(SM4_ecb_encrypt(encrypt ? plain.data() : cipher.data(), rk, block), 1);
          EXPECT_EQ(ToHex(block, 16), ToHex(encrypt ? cipher : plain));
          // The 32-word schedule is wiped, then freed with delete[].
          OPENSSL_cleanse(rk, 32 * sizeof(uint32_t));
          delete[] rk;
        }
      },
      "Ecb");
}

TEST(SM4NopaddingTest, InitKeyGivesTheStandardRoundKeysInBothOrders) {
  // Each "RoundKeys" record gives one round key as 4 big-endian bytes at an index. The encryption
  // schedule holds it at that index and the decryption schedule at 31 - index, so index 0 must be
  // dec[31].
  VectorFile(kVectors).ForEach(
      {"Key", "Index", "RoundKey"}, {},
      [](const smx::test::Vector& v) {
        SCOPED_TRACE(v.where());
        const Bytes key = v.Bytes("Key"), rk_bytes = v.Bytes("RoundKey");
        const auto index = static_cast<size_t>(v.Number("Index"));
        const uint32_t expected = static_cast<uint32_t>(rk_bytes[0]) << 24 |
                                  static_cast<uint32_t>(rk_bytes[1]) << 16 |
                                  static_cast<uint32_t>(rk_bytes[2]) << 8 | rk_bytes[3];
        uint32_t* enc = nullptr;
        uint32_t* dec = nullptr;
        ASSERT_EQ(SM4_Init_Key(key.data(), 0, 1, &enc), QUZO_OK);
        ASSERT_EQ(SM4_Init_Key(key.data(), 0, 0, &dec), QUZO_OK);
        EXPECT_EQ(enc[index], expected);
        EXPECT_EQ(dec[31 - index], expected);
        delete[] enc;
        delete[] dec;
      },
      "RoundKeys");
}

TEST(SM4NopaddingTest, InitKeyAndBlockHelperRefuseNull) {
  const Bytes key = SeededBytes(16, 50);
  uint32_t* rk = nullptr;
  // A null key is refused and rk is left null.
  EXPECT_EQ(SM4_Init_Key(nullptr, 0, 1, &rk), QUZO_E_INVALIDARG);
  EXPECT_EQ(rk, nullptr);
  // Without an output pointer the schedule is made and released.
  EXPECT_EQ(SM4_Init_Key(key.data(), 0, 1, nullptr), QUZO_OK);
  ASSERT_EQ(SM4_Init_Key(key.data(), 0, 1, &rk), QUZO_OK);
  u8 block[16] = {};
  // The block helper returns 0 if any of its three pointers is null.
  EXPECT_EQ(SM4_ecb_encrypt(nullptr, rk, block), 0);
  EXPECT_EQ(SM4_ecb_encrypt(block, nullptr, block), 0);
  EXPECT_EQ(SM4_ecb_encrypt(block, rk, nullptr), 0);
  delete[] rk;
}

struct NopadModeCase {
  const char* name;
  SM4EncrytType type;
  // Name of the package's cipher with the same mode, used as the reference.
  const char* package_name;
};

class SM4NopaddingModeTest : public ::testing::TestWithParam<NopadModeCase> {};

TEST_P(SM4NopaddingModeTest, AgreesWithThePackageAndKeepsTheCallersIv) {
  const auto& c = GetParam();
  const bool cbc = c.type == SM4_CBC;
  // 16 seeds with 1 to 9 whole blocks; seed 10 gives 16 * (1 + 1) = 32 bytes. The output length
  // must equal the input's, and both directions must match the package.
  for (uint32_t seed = 0; seed < 16; ++seed) {
    SCOPED_TRACE(seed);
    const Bytes key = SeededBytes(16, 60 + seed), iv = SeededBytes(16, 80 + seed);
    const Bytes plain = SeededBytes(16 * (1 + seed % 9), 100 + seed);
    const Bytes iv_before = iv;
    Output enc;
    ASSERT_EQ(SM4_Encrypt_Nopadding(plain.data(), static_cast<int>(plain.size()), iv.data(), 16, key.data(),
                                    16, c.type, &enc.data, &enc.len),
              QUZO_OK);
    ASSERT_EQ(enc.len, static_cast<int>(plain.size()));
    EXPECT_EQ(ToHex(enc.bytes()),
              ToHex(PackageSm4(c.package_name, true, false, key, cbc ? iv : Bytes{}, plain)));
    Output dec;
    ASSERT_EQ(
        SM4_Decrypt_Nopadding(enc.data, enc.len, iv.data(), 16, key.data(), 16, c.type, &dec.data, &dec.len),
        QUZO_OK);
    EXPECT_EQ(ToHex(dec.bytes()), ToHex(plain));
    // The caller's IV buffer must come back unchanged after both CBC calls.
    EXPECT_EQ(iv, iv_before);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Modes, SM4NopaddingModeTest,
    ::testing::Values(NopadModeCase{"Cbc", SM4_CBC, "SM4-CBC"}, NopadModeCase{"Ecb", SM4_ECB, "SM4-ECB"},
                      // Any value other than SM4_CBC selects ECB.
                      NopadModeCase{"OtherValueIsEcb", static_cast<SM4EncrytType>(7), "SM4-ECB"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SM4NopaddingTest, CbcWithNullIvEqualsAllZeroIv) {
  // In CBC, a null IV must encrypt like an all-zero IV, agree with the package under that IV, and
  // decrypt back with a null IV as well.
  const Bytes key = SeededBytes(16, 70), plain = SeededBytes(48, 71), zero_iv(16, 0);
  Output with_null, with_zero;
  ASSERT_EQ(SM4_Encrypt_Nopadding(plain.data(), 48, nullptr, 16, key.data(), 16, SM4_CBC, &with_null.data,
                                  &with_null.len),
            QUZO_OK);
  ASSERT_EQ(SM4_Encrypt_Nopadding(plain.data(), 48, zero_iv.data(), 16, key.data(), 16, SM4_CBC,
                                  &with_zero.data, &with_zero.len),
            QUZO_OK);
  EXPECT_EQ(ToHex(with_null.bytes()), ToHex(with_zero.bytes()));
  EXPECT_EQ(ToHex(with_null.bytes()), ToHex(PackageSm4("SM4-CBC", true, false, key, zero_iv, plain)));
  Output dec;
  ASSERT_EQ(
      SM4_Decrypt_Nopadding(with_null.data, 48, nullptr, 16, key.data(), 16, SM4_CBC, &dec.data, &dec.len),
      QUZO_OK);
  EXPECT_EQ(ToHex(dec.bytes()), ToHex(plain));
}

TEST(SM4NopaddingTest, EmptyInputGivesAnEmptyBuffer) {
  const Bytes key = SeededBytes(16, 72), iv = SeededBytes(16, 73);
  for (const SM4EncrytType type : {SM4_CBC, SM4_ECB}) {
    Output enc, dec;
    // Zero bytes with null data are accepted. A non-null buffer of length 0 is handed back, in
    // both modes.
    ASSERT_EQ(SM4_Encrypt_Nopadding(nullptr, 0, iv.data(), 16, key.data(), 16, type, &enc.data, &enc.len),
              QUZO_OK);
    EXPECT_TRUE(enc.written());
    EXPECT_NE(enc.data, nullptr);
    EXPECT_EQ(enc.len, 0);
    ASSERT_EQ(SM4_Decrypt_Nopadding(nullptr, 0, iv.data(), 16, key.data(), 16, type, &dec.data, &dec.len),
              QUZO_OK);
    EXPECT_EQ(dec.len, 0);
  }
}

TEST(SM4NopaddingTest, WithoutOutputPointersComputesAndDiscards) {
  const Bytes key = SeededBytes(16, 74), plain = SeededBytes(32, 75);
  int len = -7;
  // A null out-data pointer leaves the length untouched, and a null length pointer leaves the out
  // pointer null: the call still succeeds with nothing stored.
  EXPECT_EQ(SM4_Encrypt_Nopadding(plain.data(), 32, nullptr, 0, key.data(), 16, SM4_ECB, nullptr, &len),
            QUZO_OK);
  EXPECT_EQ(len, -7);
  u8* out = nullptr;
  EXPECT_EQ(SM4_Decrypt_Nopadding(plain.data(), 32, nullptr, 16, key.data(), 16, SM4_CBC, &out, nullptr),
            QUZO_OK);
  EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// Trace lines

TEST(SM4TraceTest, BlockStepIsOneLinePerCall) {
  // Four blocks through CBC yield one trace line for the block step, not one per block. Every
  // record uses the "%s" format, and the step line is at level 3.
  const Bytes key = SeededBytes(16, 90), plain = SeededBytes(64, 91);
  smkernel::test::ClearTraceRecords();
  Output enc;
  ASSERT_EQ(
      SM4_Encrypt_Nopadding(plain.data(), 64, nullptr, 16, key.data(), 16, SM4_CBC, &enc.data, &enc.len),
      QUZO_OK);
  int block_lines = 0;
  for (const auto& r : smkernel::test::TraceRecords()) {
    EXPECT_EQ(r.format, "%s");
    if (r.text.find("(SM4_Encrypt_Nopadding -- SM4_cbc_encrypt)\t\t--OK\n") != std::string::npos) {
      EXPECT_EQ(r.level, 3);
      ++block_lines;
    }
  }
  EXPECT_EQ(block_lines, 1);
}

TEST(SM4TraceTest, FailedPaddingCheckIsTracedWithTheLibraryText) {
  const Bytes key = SeededBytes(16, 92), iv = SeededBytes(16, 93);
  // 17 bytes are not a whole number of blocks, so the final decryption step fails.
  const Bytes cipher(17, 0x11);
  smkernel::test::ClearTraceRecords();
  Output out;
  ASSERT_EQ(SM4_Decrypt_CBC(cipher.data(), 17, iv.data(), 16, key.data(), 16, &out.data, &out.len),
            QUZO_E_FAIL);
  const auto& records = smkernel::test::TraceRecords();
  ASSERT_FALSE(records.empty());
  const auto& last = records.back();
  // The failure is the last record and at level 1. Only the text up to "Openssl " is matched; the
  // rest of the line is not checked.
  EXPECT_EQ(last.level, 1);
  EXPECT_NE(last.text.find(
                "(SM4_Decrypt_CBC -- EVP_DecryptFinal_ex)\t\t--Failed:(0xffffffff) [Reason:1 != nResult] "
                "Openssl "),
            std::string::npos)
      << last.text;
}

// ---------------------------------------------------------------------------
// The C++ layer: spans in, a SecretBuffer of exactly the result out.

Bytes Contents(const smx::SecretBuffer& b) { return Bytes(b.data(), b.data() + b.size()); }

// The PIN-derived known answers, through the layer under IV = D[0..15] and
// key = D[16..31]: the result is exactly the ciphertext and the plaintext.
TEST(SM4CbcLayerTest, KnownAnswersWithExactSizes) {
  VectorFile(kVectors).ForEach(
      {"Pin", "Plaintext", "D", "Ciphertext"}, {},
      [](const smx::test::Vector& v) {
        SCOPED_TRACE(v.where());
        v.Text("Pin");  // the PIN-derived tests cover the derivation
        const Bytes plain = v.Bytes("Plaintext");
        const Bytes d = v.Bytes("D");
        const Bytes expected = v.Bytes("Ciphertext");
        // IV and key are views of D's two halves, the same split the PIN form uses.
        const smkernel::Sm4Block iv(d.data(), 16), key(d.data() + 16, 16);
        smx::SecretBuffer cipher;
        ASSERT_EQ(smkernel::Sm4CbcEncrypt(plain, iv, key, &cipher), QUZO_OK);
        // The SecretBuffer holds exactly the ciphertext, and on the way back exactly the
        // plaintext, with no extra block.
        EXPECT_EQ(ToHex(Contents(cipher)), ToHex(expected));
        smx::SecretBuffer back;
        ASSERT_EQ(smkernel::Sm4CbcDecrypt(expected, iv, key, &back), QUZO_OK);
        EXPECT_EQ(ToHex(Contents(back)), ToHex(plain));
      },
      "Pin");
}

// Refusals of the layer leave the output as it was, and are traced under the
// flat function's name, as before the layer existed.
TEST(SM4CbcLayerTest, RefusalsLeaveTheOutputAloneAndAreTraced) {
  const Bytes key = SeededBytes(16, 94), iv = SeededBytes(16, 95);
  const smkernel::Sm4Block key_block(key.data(), 16), iv_block(iv.data(), 16);
  const uint8_t kept[] = {0xAA, 0xBB};
  // Output preset to two known bytes; every refusal below must leave them as they are.
  smx::SecretBuffer out{std::span<const uint8_t>(kept)};
  // Empty plaintext and a null output are argument errors. The 16 bytes of the IV serve as any
  // plaintext.
  EXPECT_EQ(smkernel::Sm4CbcEncrypt({}, iv_block, key_block, &out), QUZO_E_INVALIDARG);
  EXPECT_EQ(smkernel::Sm4CbcEncrypt(iv, iv_block, key_block, nullptr), QUZO_E_INVALIDARG);
  smkernel::test::ClearTraceRecords();
  // Empty and 17-byte ciphertexts are decryption failures rather than argument errors.
  EXPECT_EQ(smkernel::Sm4CbcDecrypt({}, iv_block, key_block, &out), QUZO_E_FAIL);
  EXPECT_EQ(smkernel::Sm4CbcDecrypt(Bytes(17, 0x11), iv_block, key_block, &out), QUZO_E_FAIL);
  EXPECT_TRUE(out.Equals(kept));
  const auto& records = smkernel::test::TraceRecords();
  ASSERT_FALSE(records.empty());
  // The last record carries the flat function's name and the failed final step.
  EXPECT_NE(records.back().text.find("(SM4_Decrypt_CBC -- EVP_DecryptFinal_ex)\t\t--Failed:(0xffffffff)"),
            std::string::npos)
      << records.back().text;
}

}  // namespace
