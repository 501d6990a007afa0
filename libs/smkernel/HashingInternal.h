// CalculateDataHash (Hashing.h) for the kernel's C++ callers: a span in, the
// digest in a SecretBuffer out (a digest of a password is as secret as the
// password to anyone who can try guesses). Same result codes and trace lines
// as the flat function, written under its name; `*out` is replaced only on
// success.
//
// It does not catch: it runs beneath a flat function of its caller, whose
// one guard (BoundaryGuard.h) turns an exception, such as std::bad_alloc,
// into that function's generic failure.
#ifndef SMKERNEL_HASHING_INTERNAL_H_
#define SMKERNEL_HASHING_INTERNAL_H_

#include <cstdint>
#include <span>

#include "crypto/sm/common/secret_buffer.h"
#include "libs/smkernel/ResultCodes.h"

namespace smkernel {

// The digest of `data` with the hash selector `nid` (4 MD5, 64 SHA-1, 672
// SHA-256, 673 SHA-384, 674 SHA-512, 922 SM3).
// Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL `out`; QUZO_E_BAD_ALGID for
// an unknown selector; QUZO_E_FAIL when the library fails.
[[nodiscard]] QUZO_RESULT HashData(int nid, std::span<const uint8_t> data, smx::SecretBuffer* out);

}  // namespace smkernel

#endif  // SMKERNEL_HASHING_INTERNAL_H_
