// The key object of the provider's SM2 key management, shared by its
// signature and asymmetric cipher: a key on the recommended curve of
// GB/T 32918.5 as 32-byte big-endian numbers.
#ifndef SMX_CRYPTO_SM_PROVIDER_SM2_KEYDATA_H_
#define SMX_CRYPTO_SM_PROVIDER_SM2_KEYDATA_H_

#include <cstdint>

#include "crypto/sm/common/secret_buffer.h"

namespace smx::provider {

struct Sm2KeyData {
  // The public point, checked to lie on the curve when it was set.
  bool has_public = false;
  uint8_t px[32] = {};
  uint8_t py[32] = {};
  // d in 1..n-1, 32 bytes, wiped when the key is freed.
  bool has_private = false;
  SecretBuffer d{32};
};

// Bytes of the largest DER ECDSA-Sig-Value of a 256-bit curve:
// SEQUENCE { INTEGER (33 bytes), INTEGER (33 bytes) }.
inline constexpr size_t kSm2MaxSignatureLen = 72;

// The SM2 key type's operation name, for the signature and the cipher.
inline constexpr char kSm2OperationName[] = "SM2";

}  // namespace smx::provider

#endif  // SMX_CRYPTO_SM_PROVIDER_SM2_KEYDATA_H_
