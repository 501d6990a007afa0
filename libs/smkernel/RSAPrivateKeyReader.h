// The private key of a PKCS#8 PrivateKeyInfo (RFC 5208 §5), with a fast
// path for the common two-prime RSA key.
//
// The package's EVP_PKCS82PKEY runs its decoder framework for every key,
// which costs far more than building an RSA key from its numbers. So a
// two-prime RSAPrivateKey under rsaEncryption is read here in strict DER and
// its key built with EVP_PKEY_fromdata; every other key, and every
// RSAPrivateKey this reader does not accept, goes to EVP_PKCS82PKEY as it
// is. The fast path accepts only encodings the package reads to the same
// numbers, so the key is the same either way.
#ifndef SMKERNEL_RSA_PRIVATE_KEY_READER_H_
#define SMKERNEL_RSA_PRIVATE_KEY_READER_H_

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/sm/common/unique_ptr.h"

namespace smkernel {

// Moduli longer than this go to the package: the largest RSA modulus it
// computes with (OPENSSL_RSA_MAX_MODULUS_BITS, 16384 bits).
inline constexpr size_t kMaxFastRsaModulusLen = 2048;

// The key of `der` when it is exactly one DER RSAPrivateKey (RFC 8017
// §A.1.2) of version 0 (two primes): nine INTEGERs, each minimal, the eight
// numbers positive, n at most kMaxFastRsaModulusLen bytes, nothing after the
// SEQUENCE. NULL for anything else, the error queue left as it was.
[[nodiscard]] smx::UniquePtr<EVP_PKEY> ReadRsaPrivateKey(std::span<const uint8_t> der);

// The key ReadRsaPrivateKey reads from the private key of `p8` when its
// algorithm is rsaEncryption with NULL or absent parameters; NULL otherwise,
// the error queue left as it was.
[[nodiscard]] smx::UniquePtr<EVP_PKEY> FastPkcs8RsaKey(const PKCS8_PRIV_KEY_INFO* p8);

// The key of `p8`: FastPkcs8RsaKey's, or else EVP_PKCS82PKEY's (NULL, with
// the package's errors queued, when that fails).
[[nodiscard]] smx::UniquePtr<EVP_PKEY> Pkcs8PrivateKey(const PKCS8_PRIV_KEY_INFO* p8);

}  // namespace smkernel

#endif  // SMKERNEL_RSA_PRIVATE_KEY_READER_H_
