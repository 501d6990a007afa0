// The OpenSSL package's RSA, SM2, SHA-1, 3DES and Base64 (default provider),
// as the independent side of the core's public-key and output tests. Keys
// are generated at test time.
#ifndef SMX_TESTS_ZODKIT_SRC_PACKAGE_PUBLIC_KEY_H_
#define SMX_TESTS_ZODKIT_SRC_PACKAGE_PUBLIC_KEY_H_

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "tests/crypto/sm/sm2/sm2_test_util.h"

namespace zodkit::test {

using ByteVec = std::vector<uint8_t>;

// An RSA key made by the package and its PKCS#1 RSAPublicKey DER.
struct RsaKey {
  smx::UniquePtr<EVP_PKEY> pkey;
  ByteVec public_der;
};
RsaKey GenerateRsaKey(unsigned bits);
// The same with the public exponent `exponent` (the package accepts odd
// exponents of 3 and more).
RsaKey GenerateRsaKey(unsigned bits, unsigned long exponent);
// The RSAPublicKey DER of `pkey`'s modulus with the public exponent given in
// hex, whatever it is: a key the package would never generate.
ByteVec RsaPublicDerWithExponent(EVP_PKEY* pkey, const char* exponent_hex);

// The package's RSA decryption with the library padding number `padding`.
std::optional<ByteVec> PackageRsaDecrypt(EVP_PKEY* pkey, std::span<const uint8_t> cipher, int padding);
// A PKCS#1 v1.5 signature over `msg` with the package's digest `md_name`.
ByteVec PackageRsaSign(EVP_PKEY* pkey, const char* md_name, std::span<const uint8_t> msg);

// x1 || y1 || C3 || C2 (no 0x04) as the package's SM2 DER ciphertext, and
// its decryption by the package.
ByteVec C1C3C2ToDer(std::span<const uint8_t> c1c3c2);
ByteVec C1C2C3ToDer(std::span<const uint8_t> c1c2c3);
std::optional<ByteVec> PackageSm2Decrypt(EVP_PKEY* pkey, const ByteVec& der);

// The package's digest `name` of `msg`.
ByteVec PackageDigest(const char* name, std::span<const uint8_t> msg);
// The package's 3DES-EDE-CBC with PKCS#7 padding; nothing when it fails.
std::optional<ByteVec> PackageTripleDesCbcDecrypt(std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                                  std::span<const uint8_t> in);

// Base64 by the package (EVP_EncodeBlock, one line with padding) and back;
// decoding fails on anything but whole padded groups.
std::string PackageBase64(std::span<const uint8_t> bytes);
std::optional<ByteVec> PackageUnbase64(const std::string& text);

// A fixture whose suite shares keys made by the package once, when the suite
// starts: an SM2 key pair and RSA keys of 512, 1024 and 2048 bits.
class PackageKeysTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    sm2_ = new smx::test::KeyPair(smx::test::PackageGeneratedKey());
    rsa512_ = new RsaKey(GenerateRsaKey(512));
    rsa1024_ = new RsaKey(GenerateRsaKey(1024));
    rsa2048_ = new RsaKey(GenerateRsaKey(2048));
  }
  static void TearDownTestSuite() {
    delete sm2_;
    delete rsa512_;
    delete rsa1024_;
    delete rsa2048_;
    sm2_ = nullptr;
    rsa512_ = rsa1024_ = rsa2048_ = nullptr;
  }

  inline static smx::test::KeyPair* sm2_ = nullptr;
  inline static RsaKey* rsa512_ = nullptr;
  inline static RsaKey* rsa1024_ = nullptr;
  inline static RsaKey* rsa2048_ = nullptr;
};

}  // namespace zodkit::test

#endif  // SMX_TESTS_ZODKIT_SRC_PACKAGE_PUBLIC_KEY_H_
