// The core's SM2 encryption in the SM2Cipher DER form: strict DER as the
// OpenSSL package's ASN.1 decoder reads it (INTEGERs without illegal
// padding), opened by the package's SM2 (default provider) and, through the
// kernel's decoder, by the kernel's own SM2 decryption; the codes of the
// kernel's steps passed up. Keys are generated at test time.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ZODKit/Src/PublicKeyEncryption.h"
#include "libs/smkernel/SM2CipherCoder.h"
#include "libs/smkernel/SM2DataEncryption.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/libs/smkernel/asn1_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using smx::test::ToHex;

Bytes Pattern(size_t len, uint8_t seed) {
  Bytes out(len);
  for (size_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(seed + 29 * i);
  return out;
}

using smkernel::test::HasTraceLine;

struct Output {
  QUZO_RESULT code = QUZO_E_FAIL;
  Bytes bytes;
};

Output EncryptAsn1(const Bytes& msg, const Bytes& x, const Bytes& y) {
  u8* out = nullptr;
  int out_len = 0;
  Output result;
  result.code =
      SM2_Encrypt_C1C3C2_ASN1(msg.data(), static_cast<int>(msg.size()), x.data(), static_cast<int>(x.size()),
                              y.data(), static_cast<int>(y.size()), &out, &out_len);
  if (result.code == QUZO_OK) {
    result.bytes.assign(out, out + out_len);
    delete[] out;
  } else {
    EXPECT_EQ(out, nullptr);
  }
  return result;
}

// The kernel's route back: the SM2Cipher decoder, then its SM2 decryption.
std::optional<Bytes> KernelDecrypt(const Bytes& der, const Bytes& d) {
  u8* raw = nullptr;
  int raw_len = 0;
  if (Decode_SM2Cipher(der.data(), static_cast<int>(der.size()), &raw, &raw_len) != QUZO_OK)
    return std::nullopt;
  const std::unique_ptr<u8[]> raw_owner(raw);
  u8* msg = nullptr;
  int msg_len = 0;
  if (SM2_Decrypt(raw, raw_len, d.data(), static_cast<int>(d.size()), &msg, &msg_len) != QUZO_OK) {
    return std::nullopt;
  }
  Bytes out(msg, msg + msg_len);
  delete[] msg;
  return out;
}

class Sm2Asn1EncryptionTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { key_ = new smx::test::KeyPair(smx::test::PackageGeneratedKey()); }
  static void TearDownTestSuite() {
    delete key_;
    key_ = nullptr;
  }
  void SetUp() override { smkernel::test::ClearTraceRecords(); }

  static smx::test::KeyPair* key_;
};

smx::test::KeyPair* Sm2Asn1EncryptionTest::key_ = nullptr;

TEST_F(Sm2Asn1EncryptionTest, OpensWithThePackagesSm2AndTheKernels) {
  for (const size_t len : {size_t{1}, size_t{16}, size_t{127}, size_t{1000}}) {
    SCOPED_TRACE(testing::Message() << len << " bytes");
    const Bytes msg = Pattern(len, static_cast<uint8_t>(len));
    const Output out = EncryptAsn1(msg, key_->x, key_->y);
    ASSERT_EQ(out.code, QUZO_OK);
    EXPECT_EQ(ToHex(smx::test::PackageDecrypt(key_->pkey.get(), out.bytes).value_or(Bytes{})), ToHex(msg));
    EXPECT_EQ(ToHex(KernelDecrypt(out.bytes, key_->d).value_or(Bytes{})), ToHex(msg));
  }
  EXPECT_TRUE(HasTraceLine("SM2_Encrypt_C1C3C2_ASN1 - Encode_SM2Cipher C1C2C3 to C1C3C2 ASN1 DATA. success"));
}

TEST_F(Sm2Asn1EncryptionTest, EveryCiphertextPassesThePackagesStrictDecoder) {
  // About one x1 or y1 in 128 starts with a zero octet: over 400 runs a
  // fixed-width INTEGER would almost surely meet the package's "illegal
  // padding". (The package's SM2 decryption itself reads the coordinates
  // leniently.)
  const Bytes msg = Pattern(16, 3);
  for (int i = 0; i < 400; ++i) {
    const Output out = EncryptAsn1(msg, key_->x, key_->y);
    ASSERT_EQ(out.code, QUZO_OK) << i;
    const std::optional<Bytes> strict = smkernel::test::PackageSequenceRoundTrip(out.bytes);
    ASSERT_TRUE(strict.has_value()) << i << ": refused " << ToHex(out.bytes);
    ASSERT_EQ(ToHex(*strict), ToHex(out.bytes)) << i;
    ASSERT_EQ(ToHex(smx::test::PackageDecrypt(key_->pkey.get(), out.bytes).value_or(Bytes{})), ToHex(msg))
        << i << ": " << ToHex(out.bytes);
  }
}

TEST_F(Sm2Asn1EncryptionTest, PassesTheKernelsCodesUp) {
  const Bytes msg = Pattern(16, 0);
  Bytes y = key_->y;
  y.back() ^= 0x01;
  EXPECT_EQ(EncryptAsn1(msg, key_->x, y).code, QUZO_E_FAIL);
  EXPECT_TRUE(HasTraceLine("SM2_Encrypt_C1C3C2_ASN1 - SM2_Encrypt C1C2C3 for src data. failed(0xffffffff)"));
  // The kernel's SM2_Encrypt refuses an empty message and an empty
  // coordinate as invalid arguments.
  EXPECT_EQ(EncryptAsn1(Bytes{}, key_->x, key_->y).code, QUZO_E_INVALIDARG);
  EXPECT_EQ(EncryptAsn1(msg, Bytes{}, key_->y).code, QUZO_E_INVALIDARG);
}

TEST_F(Sm2Asn1EncryptionTest, RefusesNullPointersAndNegativeSizes) {
  const Bytes msg = Pattern(16, 0);
  const u8* x = key_->x.data();
  const u8* y = key_->y.data();
  u8* out = nullptr;
  int out_len = 0;
  EXPECT_EQ(SM2_Encrypt_C1C3C2_ASN1(nullptr, 16, x, 32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2_ASN1(msg.data(), -1, x, 32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2_ASN1(msg.data(), 16, nullptr, 32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2_ASN1(msg.data(), 16, x, -32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2_ASN1(msg.data(), 16, x, 32, nullptr, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2_ASN1(msg.data(), 16, x, 32, y, -32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2_ASN1(msg.data(), 16, x, 32, y, 32, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2_ASN1(msg.data(), 16, x, 32, y, 32, &out, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
}

}  // namespace
