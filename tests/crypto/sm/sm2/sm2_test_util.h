// Helpers of the SM2 tests: numbers from bytes, the curve parameters of the
// vector file, and the OpenSSL package's SM2 (default provider) as an
// independent implementation on curve 920, with the DER forms it speaks.
#ifndef SMX_TESTS_CRYPTO_SM_SM2_SM2_TEST_UTIL_H_
#define SMX_TESTS_CRYPTO_SM_SM2_SM2_TEST_UTIL_H_

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "tests/crypto/sm/sm3/test_helpers.h"

namespace smx::test {

using BnPtr = UniquePtr<BIGNUM>;

// The system's default SM2 user identity.
inline const std::string kDefaultId = "1234567812345678";

// The number of big-endian `bytes`.
BnPtr Bn(const std::vector<uint8_t>& bytes);
// `bn` as 32 bytes big-endian (the test fails when it does not fit).
std::vector<uint8_t> Pad32(const BIGNUM* bn);
std::vector<uint8_t> Concat(std::initializer_list<std::vector<uint8_t>> parts);
std::vector<uint8_t> BytesOf(const std::string& text);

// x_dash = 2^127 + (x mod 2^127) of the key exchange (GB/T 32918.3 §6.1,
// w = 127 for a 256-bit order), with the package's big-number arithmetic.
BnPtr KeyExchangeXDash(const std::vector<uint8_t>& x);

// One [Curve] block of crypto/sm/vectors/sm2.txt.
struct CurveParams {
  std::vector<uint8_t> p, a, b, gx, gy, n;
};
CurveParams LoadCurve(int curve_nid);

// An SM2 key pair: 32-byte d, x and y, and the same key as the package's
// EVP_PKEY on its SM2 curve (the system's curve 920).
struct KeyPair {
  std::vector<uint8_t> d, x, y;
  UniquePtr<EVP_PKEY> pkey;
};
// The package's key for d and (x, y).
UniquePtr<EVP_PKEY> PackageKey(const std::vector<uint8_t>& d, const std::vector<uint8_t>& x,
                               const std::vector<uint8_t>& y);
// A key made by the package's SM2 key generation.
KeyPair PackageGeneratedKey();

// SM2 with SM3 and the default identity by the package: DER signature over
// `msg` (it computes Z and e itself), and its verification.
std::vector<uint8_t> PackageSign(EVP_PKEY* pkey, const std::vector<uint8_t>& msg);
bool PackageVerify(EVP_PKEY* pkey, const std::vector<uint8_t>& msg, const std::vector<uint8_t>& der);
// SM2 encryption and decryption by the package; the ciphertext is the DER
// SEQUENCE { INTEGER x1, INTEGER y1, OCTET STRING C3, OCTET STRING C2 }.
std::vector<uint8_t> PackageEncrypt(EVP_PKEY* pkey, const std::vector<uint8_t>& msg);
std::optional<std::vector<uint8_t>> PackageDecrypt(EVP_PKEY* pkey, const std::vector<uint8_t>& der);

// Signature (r, s) as 32-byte arrays to and from the DER SEQUENCE of two
// INTEGERs.
std::vector<uint8_t> SignatureToDer(const std::vector<uint8_t>& r, const std::vector<uint8_t>& s);
bool SignatureFromDer(const std::vector<uint8_t>& der, std::vector<uint8_t>* r, std::vector<uint8_t>* s);
// Ciphertext 04 || x1 || y1 || C2 || C3 to and from the package's DER.
std::vector<uint8_t> CipherToDer(const std::vector<uint8_t>& c1c2c3);
std::optional<std::vector<uint8_t>> CipherFromDer(const std::vector<uint8_t>& der);

}  // namespace smx::test

#endif  // SMX_TESTS_CRYPTO_SM_SM2_SM2_TEST_UTIL_H_
