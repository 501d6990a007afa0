// The core's public-key helpers against the OpenSSL package: RSA encryption
// opened with the package's private key, RSA signatures made by the package,
// and SM2 C1 || C3 || C2 ciphertexts opened by the package's SM2 through its
// DER form. Keys are generated at test time.
#include "ZODKit/Src/PublicKeyEncryption.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "tests/ZODKit/Src/package_public_key.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/vector_file.h"

namespace {

using smx::test::ToHex;
using zodkit::test::ByteVec;
using zodkit::test::RsaKey;

// Byte i is seed + 37 * i modulo 256, so the messages are fixed from run to run; for example, seed
// 5 gives 05 2A 4F 74 …, because 5 + 37 = 42 = 0x2A and 42 + 37 = 79 = 0x4F.
ByteVec Pattern(size_t len, uint8_t seed) {
  ByteVec out(len);
  for (size_t i = 0; i < len; ++i) out[i] = static_cast<uint8_t>(seed + 37 * i);
  return out;
}

using smkernel::test::HasTraceLine;

// The output of a call and whether it was handed out.
struct Output {
  // The QUZO_RESULT that the core call returned, whatever it wrote into its outputs.
  QUZO_RESULT code;
  ByteVec bytes;
  bool untouched;  // *out and *outLen kept their sentinels
};

// Each helper writes the address of this byte into *out before the call, so a failing call that
// leaves the pointer alone can be told apart from one that wrote it; the byte itself is never
// freed.
u8 g_sentinel = 0;

// Sets the outputs to the sentinels, calls the core, and records whether both outputs still hold
// them. On QUZO_OK it copies out_len bytes and releases the returned buffer with delete[].
Output RsaEncrypt(const ByteVec& key, const ByteVec& data, int padding) {
  u8* out = &g_sentinel;
  int out_len = -7;
  Output result{RSA_Encrypt_ByPubKey(key.data(), static_cast<int>(key.size()), data.data(),
                                     static_cast<int>(data.size()), &out, &out_len, padding),
                {},
                false};
  // This must be computed before the buffer is copied or deleted, while out still holds what the
  // core left in it.
  result.untouched = out == &g_sentinel && out_len == -7;
  // Only a successful call hands out a real buffer; on failure out may still point at g_sentinel,
  // which must not be deleted.
  if (result.code == QUZO_OK) {
    result.bytes.assign(out, out + out_len);
    delete[] out;
  }
  return result;
}

// The SM2 counterpart of RsaEncrypt, with the same sentinels, the same ownership rule and the same
// untouched check.
Output Sm2Encrypt(const ByteVec& msg, const ByteVec& x, const ByteVec& y) {
  u8* out = &g_sentinel;
  int out_len = -7;
  Output result{
      SM2_Encrypt_C1C3C2(msg.data(), static_cast<int>(msg.size()), x.data(), static_cast<int>(x.size()),
                         y.data(), static_cast<int>(y.size()), &out, &out_len),
      {},
      false};
  result.untouched = out == &g_sentinel && out_len == -7;
  if (result.code == QUZO_OK) {
    result.bytes.assign(out, out + out_len);
    delete[] out;
  }
  return result;
}

// Keys shared by every test of the program: RSA generation is slow.
class PublicKeyTest : public zodkit::test::PackageKeysTest {
 protected:
  // Clearing the trace before each test means that HasTraceLine sees only lines written by that
  // test.
  void SetUp() override { smkernel::test::ClearTraceRecords(); }
};

// ---------------------------------------------------------------------------
// RSA_Encrypt_ByPubKey

TEST_F(PublicKeyTest, RsaPkcs1CiphertextOpensWithThePackagesPrivateKey) {
  for (const RsaKey* key : {rsa1024_, rsa2048_}) {
    // For an RSA key this is the modulus length in bytes: 128 for the 1024-bit key and 256 for the
    // 2048-bit key.
    const size_t modulus = static_cast<size_t>(EVP_PKEY_get_size(key->pkey.get()));
    // The lengths run from the smallest up to the largest that PKCS#1 v1.5 carries: 128 - 11 = 117
    // for the 1024-bit key and 256 - 11 = 245 for the 2048-bit key.
    for (const size_t len : {size_t{1}, size_t{16}, modulus - 11}) {
      SCOPED_TRACE(testing::Message() << "modulus " << modulus << ", " << len << " bytes");
      const ByteVec msg = Pattern(len, 5);
      const Output out = RsaEncrypt(key->public_der, msg, RSA_PKCS1_PADDING);
      ASSERT_EQ(out.code, QUZO_OK);
      ASSERT_EQ(out.bytes.size(), modulus);
      // The fallback {0xEE} makes a failed decryption differ from every message tried, including a
      // one-byte one.
      EXPECT_EQ(ToHex(zodkit::test::PackageRsaDecrypt(key->pkey.get(), out.bytes, RSA_PKCS1_PADDING)
                          .value_or(ByteVec{0xEE})),
                ToHex(msg));
    }
  }
  // The 256 can come only from the 2048-bit runs, so the core traces the result of
  // RSA_public_encrypt, which is the ciphertext length.
  EXPECT_TRUE(HasTraceLine("RSA_public_encrypt, nResult is 256"));
  EXPECT_TRUE(HasTraceLine("RSA_Encrypt_ByPubKey - RSA_public_encrypt success"));
}

TEST_F(PublicKeyTest, RsaOaepCiphertextOpensWithThePackagesPrivateKey) {
  const ByteVec msg = Pattern(16, 9);
  const Output out = RsaEncrypt(rsa1024_->public_der, msg, RSA_PKCS1_OAEP_PADDING);
  ASSERT_EQ(out.code, QUZO_OK);
  EXPECT_EQ(ToHex(zodkit::test::PackageRsaDecrypt(rsa1024_->pkey.get(), out.bytes, RSA_PKCS1_OAEP_PADDING)
                      .value_or(ByteVec{})),
            ToHex(msg));
}

TEST_F(PublicKeyTest, RsaWithoutPaddingTakesExactlyOneModulusSizedBlock) {
  // 128 bytes below the modulus (leading zero byte) under a 1024-bit key.
  ByteVec block = Pattern(128, 3);
  // A leading zero byte keeps the 128-byte block below any 1024-bit modulus, whose top byte is
  // never zero, so raw RSA accepts it.
  block[0] = 0x00;
  const Output out = RsaEncrypt(rsa1024_->public_der, block, RSA_NO_PADDING);
  ASSERT_EQ(out.code, QUZO_OK);
  ASSERT_EQ(out.bytes.size(), 128u);
  EXPECT_EQ(ToHex(zodkit::test::PackageRsaDecrypt(rsa1024_->pkey.get(), out.bytes, RSA_NO_PADDING)
                      .value_or(ByteVec{})),
            ToHex(block));

  // Without padding, the input must be exactly one modulus-sized block; 16 bytes is refused, and
  // neither output is written.
  const Output short_block = RsaEncrypt(rsa1024_->public_der, Pattern(16, 3), RSA_NO_PADDING);
  EXPECT_EQ(short_block.code, QUZO_E_ENCRYPT_FAILED);
  EXPECT_TRUE(short_block.untouched);
  EXPECT_TRUE(HasTraceLine("RSA_public_encrypt, nResult is -1"));
  EXPECT_TRUE(HasTraceLine("RSA_Encrypt_ByPubKey - RSA_public_encrypt failed(0x80071770)"));
}

// 118 is one byte over the 1024-bit limit of 117.
TEST_F(PublicKeyTest, RsaRefusesWhatThePaddingCannotCarry) {
  // PKCS#1 v1.5 carries at most modulus - 11 bytes; 2 is no encryption
  // padding of the library any more, 6 (PSS) is a signature padding.
  EXPECT_EQ(RsaEncrypt(rsa1024_->public_der, Pattern(118, 1), RSA_PKCS1_PADDING).code, QUZO_E_ENCRYPT_FAILED);
  // The core does not touch either output for any of these padding values.
  for (const int padding : {0, 2, 5, 6, 99}) {
    const Output out = RsaEncrypt(rsa1024_->public_der, Pattern(16, 1), padding);
    EXPECT_EQ(out.code, QUZO_E_ENCRYPT_FAILED) << "padding " << padding;
    EXPECT_TRUE(out.untouched);
  }
}

TEST_F(PublicKeyTest, RsaKeyBelow1024BitsFails) {
  // The 512-bit key is refused by the size check, before any encryption takes place.
  const Output out = RsaEncrypt(rsa512_->public_der, Pattern(16, 1), RSA_PKCS1_PADDING);
  EXPECT_EQ(out.code, QUZO_E_FAIL);
  EXPECT_TRUE(out.untouched);
  EXPECT_TRUE(HasTraceLine("RSA_Encrypt_ByPubKey - RSA_size failed(0xffffffff)"));
}

// A public exponent of 1 leaves the padded plaintext in clear, and an even
// one is no RSA permutation: such server keys are refused like a short
// modulus, before anything is encrypted (RFC 8017 §3.1: 3 <= e, e odd).
struct ExponentCase {
  const char* name;
  const char* exponent_hex;
};

// The fixture inherits the shared keys and the trace clearing from PublicKeyTest.
class RsaExponentTest : public PublicKeyTest, public ::testing::WithParamInterface<ExponentCase> {};

TEST_P(RsaExponentTest, KeyIsRefused) {
  // This builds an RSAPublicKey DER with the modulus of rsa1024_ and the given hexadecimal
  // exponent; the last case is wider than 64 bits.
  const ByteVec key = zodkit::test::RsaPublicDerWithExponent(rsa1024_->pkey.get(), GetParam().exponent_hex);
  ASSERT_FALSE(key.empty());
  const Output out = RsaEncrypt(key, Pattern(16, 1), RSA_PKCS1_PADDING);
  EXPECT_EQ(out.code, QUZO_E_FAIL);
  EXPECT_TRUE(out.untouched);
  EXPECT_TRUE(HasTraceLine("RSA_Encrypt_ByPubKey - Check RSA public exponent failed(0xffffffff)"));
}

// The lambda names each instance after its case, for example
// RsaExponentTest.KeyIsRefused/EvenAbove64Bits.
INSTANTIATE_TEST_SUITE_P(Exponents, RsaExponentTest,
                         ::testing::Values(ExponentCase{"Zero", "0"}, ExponentCase{"One", "1"},
                                           ExponentCase{"Two", "2"}, ExponentCase{"Four", "4"},
                                           ExponentCase{"Even65536", "10000"},
                                           ExponentCase{"EvenAbove64Bits", "100000000000000000000"}),
                         [](const ::testing::TestParamInfo<ExponentCase>& info) { return info.param.name; });

// The smallest valid exponent and the usual one: what the core encrypts
// opens with the package's private key.
TEST_F(PublicKeyTest, RsaOddExponentsFromThreeAreAccepted) {
  // This key is generated inside the test, so it is the only one here that is not shared from the
  // fixture.
  const RsaKey e3 = zodkit::test::GenerateRsaKey(1024, 3);
  // The cast gives both elements the same pointer type, so the braced list can be deduced as one
  // initializer_list.
  for (const RsaKey* key : {&e3, static_cast<const RsaKey*>(rsa1024_)}) {
    const ByteVec msg = Pattern(32, 9);
    const Output out = RsaEncrypt(key->public_der, msg, RSA_PKCS1_PADDING);
    ASSERT_EQ(out.code, QUZO_OK);
    EXPECT_EQ(ToHex(zodkit::test::PackageRsaDecrypt(key->pkey.get(), out.bytes, RSA_PKCS1_PADDING)
                        .value_or(ByteVec{})),
              ToHex(msg));
  }
}

TEST_F(PublicKeyTest, RsaKeyThatIsNotOneRsaPublicKeyDerFails) {
  // A single extra byte after an otherwise valid DER must make the key fail to parse; the
  // truncated copy drops the last byte instead.
  ByteVec trailing = rsa1024_->public_der;
  trailing.push_back(0x00);
  const ByteVec truncated(rsa1024_->public_der.begin(), rsa1024_->public_der.end() - 1);
  // The SubjectPublicKeyInfo wrapping of the same key is another structure.
  unsigned char* spki = nullptr;
  // When *spki is null, i2d_PUBKEY allocates the output itself, which is why it is freed with
  // OPENSSL_free.
  const int spki_len = i2d_PUBKEY(rsa1024_->pkey.get(), &spki);
  ASSERT_GT(spki_len, 0);
  const ByteVec spki_der(spki, spki + spki_len);
  OPENSSL_free(spki);
  // An SM2 public key as the core receives it (x || y).
  const ByteVec sm2_point = smx::test::Concat({sm2_->x, sm2_->y});

  // {0x30, 0x00} is an empty DER SEQUENCE; the last key is empty. Every one of these fails without
  // writing an output.
  for (const ByteVec& key : {trailing, truncated, spki_der, sm2_point, ByteVec{0x30, 0x00}, ByteVec{}}) {
    const Output out = RsaEncrypt(key, Pattern(16, 1), RSA_PKCS1_PADDING);
    EXPECT_EQ(out.code, QUZO_E_FAIL) << ToHex(key);
    EXPECT_TRUE(out.untouched);
  }
  // The trace shows that these keys fail at d2i_RSAPublicKey, not at a later check.
  EXPECT_TRUE(HasTraceLine("RSA_Encrypt_ByPubKey - d2i_RSAPublicKey failed(0xffffffff)"));
}

TEST_F(PublicKeyTest, RsaEncryptRefusesNullPointersAndNegativeSizes) {
  const ByteVec& key = rsa1024_->public_der;
  const int key_len = static_cast<int>(key.size());
  const ByteVec msg = Pattern(16, 1);
  u8* out = nullptr;
  int out_len = 0;
  // Each call changes exactly one argument of a valid call, so each refusal is traced to that
  // argument alone.
  EXPECT_EQ(RSA_Encrypt_ByPubKey(key.data(), key_len, nullptr, 16, &out, &out_len, 1), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_Encrypt_ByPubKey(key.data(), key_len, msg.data(), -1, &out, &out_len, 1), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_Encrypt_ByPubKey(key.data(), key_len, msg.data(), 16, nullptr, &out_len, 1),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_Encrypt_ByPubKey(key.data(), key_len, msg.data(), 16, &out, nullptr, 1), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_Encrypt_ByPubKey(nullptr, key_len, msg.data(), 16, &out, &out_len, 1), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_Encrypt_ByPubKey(key.data(), -1, msg.data(), 16, &out, &out_len, 1), QUZO_E_INVALIDARG);
  // No refused argument writes *out.
  EXPECT_EQ(out, nullptr);
}

// ---------------------------------------------------------------------------
// RSA_VerifyPKCS1SignatureByPublicKey

struct HashCase {
  // The core's hash selector, paired with the digest name that the package signs with.
  int selector;
  const char* package_name;
};

// This wrapper verifies against the key's RSAPublicKey DER.
QUZO_RESULT Verify(const ByteVec& data, const RsaKey& key, int selector, const ByteVec& sig) {
  return RSA_VerifyPKCS1SignatureByPublicKey(data.data(), static_cast<int>(data.size()),
                                             key.public_der.data(), static_cast<int>(key.public_der.size()),
                                             selector, sig.data(), static_cast<int>(sig.size()));
}

class RsaVerifyTest : public PublicKeyTest, public testing::WithParamInterface<HashCase> {};

TEST_P(RsaVerifyTest, AcceptsThePackagesSignatureAndRejectsEveryAlteration) {
  const HashCase& c = GetParam();
  const ByteVec data = Pattern(100, 17);
  for (const RsaKey* key : {rsa1024_, rsa2048_}) {
    const ByteVec sig = zodkit::test::PackageRsaSign(key->pkey.get(), c.package_name, data);
    ASSERT_FALSE(sig.empty());
    EXPECT_EQ(Verify(data, *key, c.selector, sig), QUZO_OK);

    ByteVec bad_sig = sig;
    // Flipping one bit in the middle of the signature, one bit of the data, or dropping the
    // signature's last byte must each give QUZO_E_BAD_SIGNATURE, not a general failure.
    bad_sig[bad_sig.size() / 2] ^= 0x01;
    EXPECT_EQ(Verify(data, *key, c.selector, bad_sig), QUZO_E_BAD_SIGNATURE);
    ByteVec bad_data = data;
    bad_data.back() ^= 0x80;
    EXPECT_EQ(Verify(bad_data, *key, c.selector, sig), QUZO_E_BAD_SIGNATURE);
    const ByteVec short_sig(sig.begin(), sig.end() - 1);
    EXPECT_EQ(Verify(data, *key, c.selector, short_sig), QUZO_E_BAD_SIGNATURE);
  }
  // The other key does not verify it.
  const ByteVec sig = zodkit::test::PackageRsaSign(rsa1024_->pkey.get(), c.package_name, data);
  // The 1024-bit signature is shorter than a 2048-bit modulus, and it must still be reported as a
  // bad signature.
  EXPECT_EQ(Verify(data, *rsa2048_, c.selector, sig), QUZO_E_BAD_SIGNATURE);
}

INSTANTIATE_TEST_SUITE_P(Hashes, RsaVerifyTest,
                         testing::Values(HashCase{4, "MD5"}, HashCase{64, "SHA1"}, HashCase{672, "SHA256"},
                                         HashCase{673, "SHA384"}, HashCase{674, "SHA512"}));

TEST_F(PublicKeyTest, RsaVerifyDigestInfoMustNameTheSelectedHash) {
  // Same data, signed with SHA-256, checked as SHA-1 and SHA-512.
  const ByteVec data = Pattern(40, 2);
  const ByteVec sig = zodkit::test::PackageRsaSign(rsa1024_->pkey.get(), "SHA256", data);
  // The padding names SHA-256, so checking under the other two selectors fails at RSA_verify, with
  // the code shown in the trace.
  EXPECT_EQ(Verify(data, *rsa1024_, 672, sig), QUZO_OK);
  EXPECT_EQ(Verify(data, *rsa1024_, 64, sig), QUZO_E_BAD_SIGNATURE);
  EXPECT_EQ(Verify(data, *rsa1024_, 674, sig), QUZO_E_BAD_SIGNATURE);
  EXPECT_TRUE(HasTraceLine("RSA_VerifyPKCS1SignatureByPublicKey - RSA_verify failed(0x80090006)"));
}

// Under e = 1 every padded digest is its own signature: anyone could sign
// with such a key. It is refused before any signature is looked at.
TEST_F(PublicKeyTest, RsaVerifyRefusesAKeyWhoseExponentIsOne) {
  const ByteVec data = Pattern(40, 2);
  const ByteVec key = zodkit::test::RsaPublicDerWithExponent(rsa1024_->pkey.get(), "1");
  ASSERT_FALSE(key.empty());
  // EMSA-PKCS1-v1_5 (RFC 8017 §9.2) of SHA-256(data): 00 01 FF.. 00,
  // then the DigestInfo prefix of §9.2 note 1 and the digest.
  const ByteVec prefix = {0x30, 0x31, 0x30, 0x0d, 0x06, 0x09, 0x60, 0x86, 0x48, 0x01,
                          0x65, 0x03, 0x04, 0x02, 0x01, 0x05, 0x00, 0x04, 0x20};
  ByteVec digest(32);
  unsigned int digest_len = 0;
  const smx::UniquePtr<EVP_MD> sha256(EVP_MD_fetch(nullptr, "SHA256", "provider=default"));
  ASSERT_EQ(EVP_Digest(data.data(), data.size(), digest.data(), &digest_len, sha256.get(), nullptr), 1);
  // The block is 128 bytes, the size of a 1024-bit modulus: 00 01, then FF filler, a 00 separator,
  // the 19-byte prefix and the 32-byte digest.
  ByteVec forged(128, 0xFF);
  forged[0] = 0x00;
  forged[1] = 0x01;
  // info_at = 128 - 19 - 32 = 77, so the separator sits at index 76 and indices 2 to 75 stay FF.
  const size_t info_at = forged.size() - prefix.size() - digest.size();
  forged[info_at - 1] = 0x00;
  std::copy(prefix.begin(), prefix.end(), forged.begin() + static_cast<std::ptrdiff_t>(info_at));
  std::copy(digest.begin(), digest.end(), forged.end() - static_cast<std::ptrdiff_t>(digest.size()));

  // Under e = 1 this block is its own valid signature. QUZO_E_FAIL, rather than QUZO_OK or
  // QUZO_E_BAD_SIGNATURE, shows that the key was refused before the signature was read.
  EXPECT_EQ(RSA_VerifyPKCS1SignatureByPublicKey(data.data(), static_cast<int>(data.size()), key.data(),
                                                static_cast<int>(key.size()), 672, forged.data(),
                                                static_cast<int>(forged.size())),
            QUZO_E_FAIL);
  EXPECT_TRUE(
      HasTraceLine("RSA_VerifyPKCS1SignatureByPublicKey - Check RSA public exponent failed(0xffffffff)"));
}

TEST_F(PublicKeyTest, RsaVerifyRefusesBadArgumentsKeysAndSelectors) {
  const ByteVec data = Pattern(40, 2);
  const ByteVec sig = zodkit::test::PackageRsaSign(rsa1024_->pkey.get(), "SHA256", data);
  const ByteVec& key = rsa1024_->public_der;
  const int key_len = static_cast<int>(key.size());
  const int sig_len = static_cast<int>(sig.size());
  EXPECT_EQ(RSA_VerifyPKCS1SignatureByPublicKey(nullptr, 40, key.data(), key_len, 672, sig.data(), sig_len),
            QUZO_E_INVALIDARG);
  // Here a zero data length and a zero key length are refused as invalid arguments.
  EXPECT_EQ(
      RSA_VerifyPKCS1SignatureByPublicKey(data.data(), 0, key.data(), key_len, 672, sig.data(), sig_len),
      QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_VerifyPKCS1SignatureByPublicKey(data.data(), 40, nullptr, key_len, 672, sig.data(), sig_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_VerifyPKCS1SignatureByPublicKey(data.data(), 40, key.data(), 0, 672, sig.data(), sig_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_VerifyPKCS1SignatureByPublicKey(data.data(), 40, key.data(), key_len, 672, nullptr, sig_len),
            QUZO_E_INVALIDARG);
  EXPECT_EQ(RSA_VerifyPKCS1SignatureByPublicKey(data.data(), 40, key.data(), key_len, 672, sig.data(), -1),
            QUZO_E_INVALIDARG);
  // A key that is not RSAPublicKey DER, then an unknown hash selector.
  EXPECT_EQ(
      RSA_VerifyPKCS1SignatureByPublicKey(data.data(), 40, key.data(), key_len - 1, 672, sig.data(), sig_len),
      QUZO_E_FAIL);
  // A truncated key fails as QUZO_E_FAIL, while an unknown selector has its own code,
  // QUZO_E_BAD_ALGID.
  EXPECT_EQ(RSA_VerifyPKCS1SignatureByPublicKey(data.data(), 40, key.data(), key_len, 5, sig.data(), sig_len),
            QUZO_E_BAD_ALGID);
}

// ---------------------------------------------------------------------------
// SM2_Encrypt_C1C3C2

TEST_F(PublicKeyTest, Sm2CiphertextOpensWithThePackagesSm2) {
  for (const size_t len : {size_t{1}, size_t{8}, size_t{16}, size_t{100}}) {
    SCOPED_TRACE(testing::Message() << len << " bytes");
    const ByteVec msg = Pattern(len, 11);
    const Output out = Sm2Encrypt(msg, sm2_->x, sm2_->y);
    ASSERT_EQ(out.code, QUZO_OK);
    // The 96 extra bytes are 64 for C1, which is two 32-byte coordinates, and 32 for C3.
    ASSERT_EQ(out.bytes.size(), len + 96);
    // C1C3C2ToDer turns the raw concatenation into SM2Cipher DER, the only form that the package's
    // SM2 decryption reads.
    EXPECT_EQ(ToHex(zodkit::test::PackageSm2Decrypt(sm2_->pkey.get(), zodkit::test::C1C3C2ToDer(out.bytes))
                        .value_or(ByteVec{})),
              ToHex(msg));
  }
  // A fresh k each time.
  const ByteVec msg = Pattern(16, 1);
  // Encrypting the same message twice must not give the same bytes.
  EXPECT_NE(ToHex(Sm2Encrypt(msg, sm2_->x, sm2_->y).bytes), ToHex(Sm2Encrypt(msg, sm2_->x, sm2_->y).bytes));
}

TEST_F(PublicKeyTest, Sm2OfSixteenBytesGives112Bytes) {
  // 16 + 96 = 112.
  EXPECT_EQ(Sm2Encrypt(Pattern(16, 0), sm2_->x, sm2_->y).bytes.size(), 112u);
}

TEST_F(PublicKeyTest, Sm2PointOffTheCurveFails) {
  ByteVec y = sm2_->y;
  // Flipping the low bit of y moves the point off the curve, and the core checks this before it
  // encrypts.
  y.back() ^= 0x01;
  const Output out = Sm2Encrypt(Pattern(16, 0), sm2_->x, y);
  EXPECT_EQ(out.code, QUZO_E_FAIL);
  EXPECT_TRUE(out.untouched);
  EXPECT_TRUE(HasTraceLine("SM2_Encrypt_C1C3C2 - _SM2_point_is_on_curve failed(0xffffffff)"));
  // Nor is the origin.
  EXPECT_EQ(Sm2Encrypt(Pattern(16, 0), ByteVec(32, 0), ByteVec(32, 0)).code, QUZO_E_FAIL);
}

TEST_F(PublicKeyTest, Sm2RefusesNullPointersNegativeSizesAndAnEmptyMessage) {
  const ByteVec msg = Pattern(16, 0);
  const u8* x = sm2_->x.data();
  const u8* y = sm2_->y.data();
  u8* out = nullptr;
  int out_len = 0;
  EXPECT_EQ(SM2_Encrypt_C1C3C2(nullptr, 16, x, 32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2(msg.data(), -1, x, 32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2(msg.data(), 16, nullptr, 32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2(msg.data(), 16, x, -32, y, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2(msg.data(), 16, x, 32, nullptr, 32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2(msg.data(), 16, x, 32, y, -32, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2(msg.data(), 16, x, 32, y, 32, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(SM2_Encrypt_C1C3C2(msg.data(), 16, x, 32, y, 32, &out, nullptr), QUZO_E_INVALIDARG);
  // A zero-length message with a valid pointer gives QUZO_E_FAIL, not QUZO_E_INVALIDARG.
  EXPECT_EQ(SM2_Encrypt_C1C3C2(msg.data(), 0, x, 32, y, 32, &out, &out_len), QUZO_E_FAIL);
  // None of the refused calls writes *out.
  EXPECT_EQ(out, nullptr);
}

}  // namespace
