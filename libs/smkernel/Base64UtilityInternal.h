// Base64EncodeEx and Base64DecodeEx (Base64Utility.h) for the kernel's C++
// callers: spans in, a SecretBuffer out, so a caller never has to know how
// large a buffer the codec allocates in order to wipe it. Decoded bytes and
// encoded texts are often secret (a server random, a digest of a password).
//
// Same result codes and trace lines as the flat functions, written under
// their names; the flat functions check their pointers and hand the
// SecretBuffer's storage out. `*out` is replaced only on success.
//
// These functions do not catch: they run beneath a flat function of their
// caller, whose one guard (BoundaryGuard.h) turns an exception, such as
// std::bad_alloc, into that function's generic failure.
#ifndef SMKERNEL_BASE64_UTILITY_INTERNAL_H_
#define SMKERNEL_BASE64_UTILITY_INTERNAL_H_

#include <cstdint>
#include <span>
#include <string_view>

#include "crypto/sm/common/secret_buffer.h"
#include "libs/smkernel/ResultCodes.h"

namespace smkernel {

// The Base64 text of `data` under `flags` (ATL_BASE64_FLAG_NONE, _NOPAD or
// _NOCRLF), without a terminator.
// Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL `out` or other flags;
// QUZO_E_BASE64_ENCODE_FAILED for an input too long for an int, and for
// empty input under ATL_BASE64_FLAG_NOCRLF (which encodes to nothing).
[[nodiscard]] QUZO_RESULT EncodeBase64(std::span<const uint8_t> data, unsigned long flags,
                                       smx::SecretBuffer* out);

// The bytes `text` decodes to, skipping every byte outside the alphabet.
// Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL `out`;
// QUZO_E_BASE64_DECODE_FAILED for an empty text or one too long for an int.
[[nodiscard]] QUZO_RESULT DecodeBase64(std::string_view text, smx::SecretBuffer* out);

}  // namespace smkernel

#endif  // SMKERNEL_BASE64_UTILITY_INTERNAL_H_
