// Symmetric encryption by selector (SymmetricEncryption.h) for the kernel's
// C++ callers: spans in, a SecretBuffer out, so a caller never has to know
// how large a buffer the operation allocates in order to wipe it.
//
// These are the operations of SymEncrypt and SymDecrypt, with the same result
// codes and trace lines, written under those names; the flat functions check
// their pointers and hand the SecretBuffer's storage out. An IV is given with
// its length here: a cipher that takes one (44 3DES-CBC: 8 bytes, 923
// SM4-CBC: 16) refuses a shorter one as the flat functions refuse a NULL IV.
// `*out` is replaced only on success.
//
// These functions do not catch: they run beneath a flat function of their
// caller, whose one guard (BoundaryGuard.h) turns an exception, such as
// std::bad_alloc, into that function's generic failure.
#ifndef SMKERNEL_SYMMETRIC_ENCRYPTION_INTERNAL_H_
#define SMKERNEL_SYMMETRIC_ENCRYPTION_INTERNAL_H_

#include <cstdint>
#include <span>

#include "crypto/sm/common/secret_buffer.h"
#include "libs/smkernel/ResultCodes.h"

namespace smkernel {

// `plain` encrypted with selector 5, 33 or 44 under a key of exactly the
// cipher's length. Returns SymEncrypt's codes (an empty `plain` or a NULL
// `out` as its NULL arguments).
[[nodiscard]] QUZO_RESULT EncryptBySelector(int nid, std::span<const uint8_t> iv,
                                            std::span<const uint8_t> key, std::span<const uint8_t> plain,
                                            smx::SecretBuffer* out);

// `cipher` decrypted with any selector of the table; the key must be at least
// the cipher's length. Returns SymDecrypt's codes.
[[nodiscard]] QUZO_RESULT DecryptBySelector(int nid, std::span<const uint8_t> iv,
                                            std::span<const uint8_t> key, std::span<const uint8_t> cipher,
                                            smx::SecretBuffer* out);

}  // namespace smkernel

#endif  // SMKERNEL_SYMMETRIC_ENCRYPTION_INTERNAL_H_
