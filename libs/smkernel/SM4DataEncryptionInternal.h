// SM4-CBC with PKCS#7 padding for the kernel's C++ callers: spans in, a
// SecretBuffer out, so a caller never has to know how large a buffer the
// operation allocates in order to wipe it.
//
// These are the operations of SM4_Encrypt_CBC and SM4_Decrypt_CBC
// (SM4DataEncryption.h), with the same result codes and trace lines, written
// under those names; the flat functions check their pointers and hand the
// SecretBuffer's storage out. `*out` is replaced only on success.
//
// These functions do not catch: they run beneath a flat function of their
// caller, whose one guard (BoundaryGuard.h) turns an exception, such as
// std::bad_alloc, into that function's generic failure.
#ifndef SMKERNEL_SM4_DATA_ENCRYPTION_INTERNAL_H_
#define SMKERNEL_SM4_DATA_ENCRYPTION_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <span>

#include "crypto/sm/common/secret_buffer.h"
#include "libs/smkernel/ResultCodes.h"

namespace smkernel {

inline constexpr size_t kSm4BlockLen = 16;
// An SM4 key or IV: one block.
using Sm4Block = std::span<const uint8_t, kSm4BlockLen>;

// `plain` encrypted: (plain.size() rounded down to a multiple of 16) + 16
// bytes.
// Returns QUZO_OK; QUZO_E_INVALIDARG for an empty `plain`, one whose padded
// size does not fit an int, or a NULL `out`; QUZO_E_FAIL when the cipher
// fails.
[[nodiscard]] QUZO_RESULT Sm4CbcEncrypt(std::span<const uint8_t> plain, Sm4Block iv, Sm4Block key,
                                        smx::SecretBuffer* out);

// `cipher` decrypted; out->size() is the plaintext's length.
// Returns QUZO_OK; QUZO_E_INVALIDARG for a `cipher` longer than INT_MAX - 16
// or a NULL `out`; QUZO_E_FAIL when decryption fails (an empty input, a
// length that is not whole blocks, a wrong key, corrupted padding).
[[nodiscard]] QUZO_RESULT Sm4CbcDecrypt(std::span<const uint8_t> cipher, Sm4Block iv, Sm4Block key,
                                        smx::SecretBuffer* out);

}  // namespace smkernel

#endif  // SMKERNEL_SM4_DATA_ENCRYPTION_INTERNAL_H_
