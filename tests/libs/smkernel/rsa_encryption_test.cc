// RSA encryption with PKCS#1 v1.5 padding: our ciphertexts open with the
// package's own RSA (provider=default), the size limits of the padding and
// of the modulus, random padding, and refusals (wrong key, altered bytes,
// keys that are not RSA, bad arguments), each failing before any output.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "libs/smkernel/RSAEncryption.h"
#include "libs/smkernel/SMKernel.h"
#include "tests/libs/smkernel/rsa_test_util.h"
#include "tests/libs/smkernel/trace_recorder.h"
#include "tests/support/pki_fixtures.h"
#include "tests/support/vector_file.h"

namespace smkernel::test {
namespace {

using smx::test::ToHex;

class RSAEncryptionTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(SMKernelInitialize(), QUZO_OK); }
  void TearDown() override { EXPECT_EQ(SMKernelUninitialize(), QUZO_OK); }
};

struct Outcome {
  QUZO_RESULT result = QUZO_E_FAIL;
  Bytes out;  // the whole buffer handed out
  int out_len = -7;
};

// Output pointers start as sentinels: nothing may be written on failure.
Outcome Encrypt(EVP_PKEY* key, const Bytes& plain) {
  static const uint8_t kEmpty = 0;
  static u8 sentinel = 0;
  u8* out = &sentinel;
  int out_len = -7;
  Outcome outcome;
  outcome.result =
      RSAEncrypt(key, plain.empty() ? &kEmpty : plain.data(), static_cast<int>(plain.size()), &out, &out_len);
  if (outcome.result == QUZO_OK) {
    outcome.out.assign(out, out + out_len);
    outcome.out_len = out_len;
    delete[] out;
  } else {
    EXPECT_EQ(out, &sentinel);
    EXPECT_EQ(out_len, -7);
  }
  return outcome;
}

// The whole k-byte buffer of a successful decryption, and the plaintext
// length.
Outcome Decrypt(EVP_PKEY* key, const Bytes& cipher) {
  u8* out = nullptr;
  int out_len = -7;
  Outcome outcome;
  outcome.result = RSADecrypt(key, cipher.data(), static_cast<int>(cipher.size()), &out, &out_len);
  if (outcome.result == QUZO_OK) {
    outcome.out.assign(out, out + EVP_PKEY_get_size(key));
    outcome.out_len = out_len;
    delete[] out;
  } else {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_len, -7);
  }
  return outcome;
}

struct SizeCase {
  const char* key;
  size_t plain_len;
  QUZO_RESULT result;
};

class RSAEncryptionSizeTest : public RSAEncryptionTest, public testing::WithParamInterface<SizeCase> {};

// At most k - 11 bytes (RFC 8017 §7.2.1): a ciphertext of exactly k bytes
// that the package opens to the plaintext, and that RSADecrypt opens into a
// k-byte buffer with zeros after the plaintext. Zero bytes encrypt, but a
// plaintext of length 0 counts as a failed decryption.
TEST_P(RSAEncryptionSizeTest, PackageOpensWhatWeEncrypt) {
  const SizeCase& c = GetParam();
  const smx::UniquePtr<EVP_PKEY> key = LoadPrivateKey(c.key);
  const smx::UniquePtr<EVP_PKEY> pub = LoadPublicKey(c.key);
  ASSERT_NE(key, nullptr);
  ASSERT_NE(pub, nullptr);
  const Bytes plain = SeededBytes(c.plain_len, static_cast<uint32_t>(c.plain_len) + 5);
  const Outcome enc = Encrypt(pub.get(), plain);
  ASSERT_EQ(enc.result, c.result);
  if (c.result != QUZO_OK) return;
  const int k = EVP_PKEY_get_size(key.get());
  EXPECT_EQ(enc.out_len, k);

  const std::optional<Bytes> package = PackageRsaDecrypt(key.get(), enc.out);
  ASSERT_TRUE(package.has_value());
  EXPECT_EQ(ToHex(*package), ToHex(plain));

  const Outcome dec = Decrypt(key.get(), enc.out);
  if (plain.empty()) {
    EXPECT_EQ(dec.result, QUZO_E_DECRYPT_FAILED);
    return;
  }
  ASSERT_EQ(dec.result, QUZO_OK);
  ASSERT_EQ(dec.out_len, static_cast<int>(plain.size()));
  EXPECT_EQ(ToHex(Bytes(dec.out.begin(), dec.out.begin() + dec.out_len)), ToHex(plain));
  EXPECT_TRUE(std::all_of(dec.out.begin() + dec.out_len, dec.out.end(), [](uint8_t b) { return b == 0; }));
}

constexpr SizeCase kSizeCases[] = {
    {"rsa1024", 0, QUZO_OK},
    {"rsa1024", 1, QUZO_OK},
    {"rsa1024", 24, QUZO_OK},
    {"rsa1024", 117, QUZO_OK},
    {"rsa1024", 118, QUZO_E_ENCRYPT_FAILED},
    {"rsa2048", 16, QUZO_OK},
    {"rsa2048", 245, QUZO_OK},
    {"rsa2048", 246, QUZO_E_ENCRYPT_FAILED},
};

INSTANTIATE_TEST_SUITE_P(KeysAndLengths, RSAEncryptionSizeTest, testing::ValuesIn(kSizeCases),
                         [](const auto& info) {
                           return std::string(info.param.key) + "_" + std::to_string(info.param.plain_len);
                         });

// Random padding: the same plaintext never gives the same ciphertext, and
// each opens.
TEST_F(RSAEncryptionTest, RandomPaddingGivesDifferentCiphertexts) {
  const smx::UniquePtr<EVP_PKEY> key = LoadPrivateKey("rsa2048");
  ASSERT_NE(key, nullptr);
  const Bytes plain = SeededBytes(24, 9);
  const Outcome first = Encrypt(key.get(), plain);
  const Outcome second = Encrypt(key.get(), plain);
  ASSERT_EQ(first.result, QUZO_OK);
  ASSERT_EQ(second.result, QUZO_OK);
  EXPECT_NE(first.out, second.out);
  for (const Outcome* enc : {&first, &second}) {
    const Outcome dec = Decrypt(key.get(), enc->out);
    ASSERT_EQ(dec.result, QUZO_OK);
    EXPECT_EQ(ToHex(Bytes(dec.out.begin(), dec.out.begin() + dec.out_len)), ToHex(plain));
  }
}

// A modulus of 1016 bits (k = 127) is refused by both operations at the
// key-size step, before any RSA computation is traced.
TEST_F(RSAEncryptionTest, ModulusBelow1024BitsIsRefusedBeforeAnyRsaWork) {
  const smx::UniquePtr<EVP_PKEY> key = LoadPrivateKey("rsa1016");
  ASSERT_NE(key, nullptr);
  ASSERT_EQ(EVP_PKEY_get_size(key.get()), 127);
  ClearTraceRecords();
  EXPECT_EQ(Encrypt(key.get(), SeededBytes(16, 1)).result, QUZO_E_ENCRYPT_FAILED);
  // A ciphertext of the key's length.
  EXPECT_EQ(Decrypt(key.get(), Bytes(127, 0x01)).result, QUZO_E_DECRYPT_FAILED);
  int size_failures = 0;
  for (const TraceRecord& record : TraceRecords()) {
    EXPECT_EQ(record.text.find("RSA_p"), std::string::npos) << record.text;
    if (record.text.find("RSA_size)") != std::string::npos &&
        record.text.find("nKeyBytes < 128") != std::string::npos) {
      ++size_failures;
    }
  }
  EXPECT_EQ(size_failures, 2);
}

// The wrong private key, or one altered ciphertext byte, does not decrypt.
// (An altered ciphertext decrypts to a valid padding about once in 2^17
// tries; the package is asked about the same bytes.)
TEST_F(RSAEncryptionTest, WrongKeyOrAlteredCiphertextFails) {
  const smx::UniquePtr<EVP_PKEY> key = LoadPrivateKey("rsa2048");
  const smx::UniquePtr<EVP_PKEY> other = LoadPrivateKey("rsa2048b");
  ASSERT_NE(key, nullptr);
  ASSERT_NE(other, nullptr);
  const Outcome enc = Encrypt(key.get(), SeededBytes(24, 3));
  ASSERT_EQ(enc.result, QUZO_OK);
  EXPECT_EQ(Decrypt(other.get(), enc.out).result, QUZO_E_DECRYPT_FAILED);
  for (const size_t at : {size_t{0}, size_t{1}, size_t{100}, enc.out.size() - 1}) {
    Bytes altered = enc.out;
    altered[at] ^= 0x01;
    const bool package_opens = PackageRsaDecrypt(key.get(), altered).has_value();
    EXPECT_EQ(Decrypt(key.get(), altered).result, package_opens ? QUZO_OK : QUZO_E_DECRYPT_FAILED) << at;
  }
}

// Keys that are not RSA: an EC key object fails encrypting and decrypting;
// a public key can't decrypt.
TEST_F(RSAEncryptionTest, KeysThatCannotServeAreRefused) {
  const smx::UniquePtr<EVP_PKEY> ec = LoadPrivateKey("ec256");
  const smx::UniquePtr<EVP_PKEY> pub = LoadPublicKey("rsa2048");
  ASSERT_NE(ec, nullptr);
  ASSERT_NE(pub, nullptr);
  ClearTraceRecords();
  EXPECT_EQ(Encrypt(ec.get(), SeededBytes(16, 1)).result, QUZO_E_ENCRYPT_FAILED);
  EXPECT_TRUE(HasTraceContaining("NULL == pRsaPubKey"));
  EXPECT_EQ(Decrypt(ec.get(), Bytes(256, 0x01)).result, QUZO_E_DECRYPT_FAILED);
  const Outcome enc = Encrypt(pub.get(), SeededBytes(16, 1));
  ASSERT_EQ(enc.result, QUZO_OK);
  EXPECT_EQ(Decrypt(pub.get(), enc.out).result, QUZO_E_DECRYPT_FAILED);
}

// NULL pointers and negative lengths: QUZO_E_INVALIDARG, nothing written.
TEST_F(RSAEncryptionTest, BadArgumentsAreInvalid) {
  const smx::UniquePtr<EVP_PKEY> key = LoadPrivateKey("rsa1024");
  ASSERT_NE(key, nullptr);
  const Bytes data(128, 0x01);
  u8* out = nullptr;
  int out_len = -7;
  EXPECT_EQ(RSAEncrypt(nullptr, data.data(), 1, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSAEncrypt(key.get(), nullptr, 0, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSAEncrypt(key.get(), data.data(), -1, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSAEncrypt(key.get(), data.data(), 1, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSAEncrypt(key.get(), data.data(), 1, &out, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSADecrypt(nullptr, data.data(), 128, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSADecrypt(key.get(), nullptr, 128, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSADecrypt(key.get(), data.data(), -1, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSADecrypt(key.get(), data.data(), 128, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSADecrypt(key.get(), data.data(), 128, &out, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -7);
}

struct CertCase {
  const char* name;
  bool pki;  // from the shared test PKI (key rsa_ee), else made by this test
  const char* key;
  QUZO_RESULT result;
};

class RSAEncryptByX509Test : public RSAEncryptionTest, public testing::WithParamInterface<CertCase> {};

// The certificate must allow keyEncipherment (checked before anything is
// encrypted) and hold an RSA key of at least 1024 bits; what it encrypts
// the package opens with the matching private key.
TEST_P(RSAEncryptByX509Test, KeyUsageAndKey) {
  const CertCase& c = GetParam();
  const std::string path =
      c.pki ? smx::test::PkiPath(std::string(c.name) + ".pem") : RsaTestPath(std::string(c.name) + ".pem");
  FilePtr file(std::fopen(path.c_str(), "rb"));
  ASSERT_NE(file, nullptr) << path;
  const smx::UniquePtr<X509> cert(PEM_read_X509(file.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(cert, nullptr);
  const Bytes plain = SeededBytes(24, 8);
  u8* out = nullptr;
  int out_len = -7;
  ClearTraceRecords();
  ASSERT_EQ(RSAEncryptByX509(cert.get(), plain.data(), static_cast<int>(plain.size()), &out, &out_len),
            c.result);
  if (c.result != QUZO_OK) {
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(out_len, -7);
    for (const TraceRecord& record : TraceRecords()) {
      EXPECT_EQ(record.text.find("RSA_public_encrypt"), std::string::npos) << record.text;
    }
    return;
  }
  const Bytes cipher(out, out + out_len);
  delete[] out;
  FilePtr key_file(std::fopen(smx::test::PkiPath(std::string(c.key) + ".key.pem").c_str(), "rb"));
  ASSERT_NE(key_file, nullptr);
  const smx::UniquePtr<EVP_PKEY> key(PEM_read_PrivateKey(key_file.get(), nullptr, nullptr, nullptr));
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(out_len, EVP_PKEY_get_size(key.get()));
  const std::optional<Bytes> package = PackageRsaDecrypt(key.get(), cipher);
  ASSERT_TRUE(package.has_value());
  EXPECT_EQ(ToHex(*package), ToHex(plain));
}

constexpr CertCase kCertCases[] = {
    {"rsa_ee", true, "rsa_ee", QUZO_OK},
    {"ku_enc", true, "rsa_ee", QUZO_OK},
    {"ku_both", true, "rsa_ee", QUZO_OK},
    {"expired", true, "rsa_ee", QUZO_OK},  // validity is not checked
    {"ku_sign", true, "rsa_ee", QUZO_E_KEY_USAGE},
    {"ku_none", true, "rsa_ee", QUZO_E_KEY_USAGE},
    {"rsa1016", false, "", QUZO_E_ENCRYPT_FAILED},
    {"ec256", false, "", QUZO_E_ENCRYPT_FAILED},
};

INSTANTIATE_TEST_SUITE_P(Certificates, RSAEncryptByX509Test, testing::ValuesIn(kCertCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RSAEncryptionTest, EncryptByX509BadArguments) {
  const smx::UniquePtr<X509> cert = LoadCertificate("rsa2048");
  ASSERT_NE(cert, nullptr);
  const Bytes data(16, 1);
  u8* out = nullptr;
  int out_len = -7;
  EXPECT_EQ(RSAEncryptByX509(nullptr, data.data(), 16, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSAEncryptByX509(cert.get(), nullptr, 0, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSAEncryptByX509(cert.get(), data.data(), -1, &out, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSAEncryptByX509(cert.get(), data.data(), 16, nullptr, &out_len), QUZO_E_INVALIDARG);
  EXPECT_EQ(RSAEncryptByX509(cert.get(), data.data(), 16, &out, nullptr), QUZO_E_INVALIDARG);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(out_len, -7);
}

}  // namespace
}  // namespace smkernel::test
