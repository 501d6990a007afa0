// RSA keys for the kernel's RSA operations (RSAEncryption.h, RSASignature.h),
// which work on EVP_PKEY through the library's non-deprecated EVP
// interfaces (the by-key signers excepted: RSAKeyBridge.cc).
#ifndef SMKERNEL_RSA_KEY_INTERNAL_H_
#define SMKERNEL_RSA_KEY_INTERNAL_H_

#include <openssl/types.h>

#include <cstddef>
#include <cstdint>

#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

namespace smkernel {

// The smallest modulus, in bytes, that the encrypting operations accept
// (1024 bits).
inline constexpr int kMinRsaEncryptionKeyLen = 128;

// Whether `key` (not NULL) holds an rsaEncryption key (an RSA-PSS key
// serves neither PKCS#1 v1.5 encryption nor PKCS#1 v1.5 signatures).
[[nodiscard]] bool IsRsaKey(const EVP_PKEY* key);

// The opening checks of RSAEncrypt and RSADecrypt: `key` holds an RSA key
// (else `failure` at `key_step` with `key_reason`) whose modulus is at least
// kMinRsaEncryptionKeyLen bytes (else `failure` at "RSA_size"); traces the
// key length and stores it in *key_len.
[[nodiscard]] QUZO_RESULT CheckRsaEncryptionKey(const KernelTrace& trace, EVP_PKEY* key, QUZO_RESULT failure,
                                                const char* key_step, const char* key_reason,
                                                size_t* key_len);

}  // namespace smkernel

#endif  // SMKERNEL_RSA_KEY_INTERNAL_H_
