// The streamed decryption of an envelope file's content, shared by the RSA
// envelope (RSAEnvelope.h) and the SM2 envelope (SM2EnvelopeOperations.h).
// Trace lines go under the caller's operation; nothing here catches
// (BoundaryGuard.h).
#ifndef SMKERNEL_RSA_ENVELOPE_CONTENT_H_
#define SMKERNEL_RSA_ENVELOPE_CONTENT_H_

#include <openssl/types.h>

#include <cstdio>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

namespace smkernel {

// Decrypts the ciphertext that `content` describes in `envelope` (the
// encryptedContent node of Decode_CMSEnvelopeFile: its value, or the values
// of its children in order) with `cipher`, `key` and `iv` (NULL for a cipher
// without IV; both of the cipher's exact lengths), reading BLOCK_SIZE bytes
// at a time and writing the plaintext to `plain`, flushed at the end.
// Returns QUZO_OK; QUZO_E_READ_FAULT when a piece can't be read whole (the
// file ended or failed); QUZO_E_WRITE_FAULT when a write or the flush fails;
// `decrypt_failed` when the library refuses the ciphertext (bad padding);
// QUZO_E_FAIL when a seek or the library's set-up fails or a piece's length
// is invalid. A padded (CBC or ECB) content's last block is decrypted and
// its padding checked first: a content that fails there, or is no whole
// number of blocks, writes nothing. Another failure (a read, a write, a
// file changed during the call) may leave part of the plaintext written.
[[nodiscard]] QUZO_RESULT DecryptContentStream(const KernelTrace& trace, const EVP_CIPHER* cipher,
                                               const u8* key, const u8* iv, FILE* envelope,
                                               const NodeEx& content, FILE* plain,
                                               QUZO_RESULT decrypt_failed);

// One piece of DecryptContentStream: seeks `envelope` to the value of
// `node` and streams its announced contents through `ctx` (initialised for
// decryption) into `plain`. Codes as DecryptContentStream's.
[[nodiscard]] QUZO_RESULT DecryptContentPiece(const KernelTrace& trace, EVP_CIPHER_CTX* ctx, FILE* envelope,
                                              const NodeEx& node, FILE* plain, QUZO_RESULT decrypt_failed);

}  // namespace smkernel

#endif  // SMKERNEL_RSA_ENVELOPE_CONTENT_H_
