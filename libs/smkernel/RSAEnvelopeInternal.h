// The steps that the data and the FILE forms of the RSA envelope
// (RSAEnvelope.h) share: making the recipe of a new envelope (content key,
// IV, the recipient's encrypted key and identifier) and opening the key of a
// decoded one. Trace lines go under the caller's operation; nothing here
// catches (BoundaryGuard.h).
#ifndef SMKERNEL_RSA_ENVELOPE_INTERNAL_H_
#define SMKERNEL_RSA_ENVELOPE_INTERNAL_H_

#include <openssl/types.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/RSAKeyInternal.h"
#include "libs/smkernel/ResultCodes.h"

namespace smkernel {

// What a new envelope needs besides its content.
struct EnvelopeRecipe {
  int nid = 0;                         // 5 RC4 or 44 DES-EDE3-CBC
  std::vector<uint8_t> iv;             // 8 bytes for DES-EDE3-CBC, else empty
  std::vector<uint8_t> params;         // 05 00, or 04 08 IV
  smx::SecretBuffer key;               // the content key
  std::vector<uint8_t> encrypted_key;  // for the recipient's RSA key
  std::string content_oid;             // the content cipher's identifier
  std::vector<uint8_t> rid;            // the recipient's subject key identifier
};

// The content length that cipher `nid` of a recipe gives for `plain_len`
// bytes: the same for RC4, the next multiple of 8 above it for
// DES-EDE3-CBC (PKCS#7 padding adds 1 to 8 bytes).
uint64_t PredictedContentLength(int nid, uint64_t plain_len);

// Selects the content cipher `nid` (QUZO_E_INVALIDARG "Unsupported
// Algorithm." for any but 5 and 44) and draws its IV: the first step of a
// recipe.
[[nodiscard]] QUZO_RESULT SelectContentCipher(const KernelTrace& trace, int nid, EnvelopeRecipe* recipe);

// The rest of a recipe whose cipher is selected: draws the key and makes
// the recipient's parts from the DER certificate at the start of
// `cert_der` (bytes after it are ignored, as d2i_X509 ignores them).
[[nodiscard]] QUZO_RESULT CompleteEnvelope(const KernelTrace& trace, std::span<const uint8_t> cert_der,
                                           EnvelopeRecipe* recipe);

// SelectContentCipher, then CompleteEnvelope.
[[nodiscard]] QUZO_RESULT PrepareEnvelope(const KernelTrace& trace, int nid,
                                          std::span<const uint8_t> cert_der, EnvelopeRecipe* recipe);

// An encoding as Encode_CMSEnvelope hands it out, ready to be handed on.
struct EncodedEnvelope {
  std::unique_ptr<uint8_t[]> der;
  int len = 0;
};

// Encode_CMSEnvelope of the recipe around `content` (the streamed head that
// announces `content_len` bytes when `content` is NULL); its code is passed
// up.
[[nodiscard]] QUZO_RESULT EncodeEnvelope(const KernelTrace& trace, const EnvelopeRecipe& recipe,
                                         const uint8_t* content, int content_len, EncodedEnvelope* out);

// The private key and certificate of a PKCS#12 stream; ParsePFXFile's code
// is passed up. A file without a certificate gives a NULL *cert: it opens
// envelopes that name no recipient.
[[nodiscard]] QUZO_RESULT ReadPfx(const KernelTrace& trace, FILE* pfx, const char* password,
                                  smx::UniquePtr<EVP_PKEY>* key, smx::UniquePtr<X509>* cert);

// The content key of a decoded envelope: checks that a non-empty recipient
// identifier `rid` is the certificate's subject key identifier (QUZO_E_FAIL
// without a certificate), decrypts `encrypted_key` with `key`, and checks
// that the content cipher is RC4 or DES-EDE3-CBC with an IV of its exact
// length (QUZO_E_DECRYPT_FAILED otherwise). *nid receives the cipher's
// selector, *content_key the key. An encrypted key that is no PKCS#1 v1.5
// block of a key of the cipher's length is no failure: a key derived from
// it stands in (UnpadContentKey), and the content fails as for a wrong key.
[[nodiscard]] QUZO_RESULT OpenContentKey(const KernelTrace& trace, EVP_PKEY* key, X509* cert,
                                         std::span<const uint8_t> rid, std::span<const uint8_t> encrypted_key,
                                         const char* content_oid, std::span<const uint8_t> iv, int* nid,
                                         smx::SecretBuffer* content_key);

// RSADecrypt without unpadding: after the key checks of RSADecrypt (traced,
// QUZO_E_DECRYPT_FAILED), *em receives the k bytes of RSADP (RFC 8017
// §5.1.2) of `encrypted_key`, or k zeros when the library refuses it. Step
// "RSADecrypt" succeeds either way: whether the block is conformant is
// told by no code, branch or trace line.
[[nodiscard]] QUZO_RESULT DecryptEncryptedKey(const KernelTrace& trace, EVP_PKEY* key,
                                              std::span<const uint8_t> encrypted_key, smx::SecretBuffer* em);

// Overwrites `key` (holding the stand-in) with the last key.size() bytes of
// `em` when `em` is a PKCS#1 v1.5 type-2 block (RFC 8017 §7.2.2) carrying
// exactly key.size() bytes, with no branch, loop bound or index that
// depends on the bytes of either. em.size() >= key.size() + 11.
void SelectPkcs1Key(std::span<const uint8_t> em, std::span<uint8_t> key);

// The key_len-byte key of the PKCS#1 v1.5 block `em` (00 02, eight or more
// non-zero bytes, 00, exactly key_len bytes) when it is one; otherwise, in
// its place, a key derived from `encrypted_key` under the private exponent
// of `key` (HMAC-SHA-256). Checked and chosen in constant time. QUZO_E_FAIL
// only when the library can't derive.
[[nodiscard]] QUZO_RESULT UnpadContentKey(const KernelTrace& trace, EVP_PKEY* key,
                                          std::span<const uint8_t> encrypted_key, std::span<const uint8_t> em,
                                          size_t key_len, smx::SecretBuffer* content_key);

}  // namespace smkernel

#endif  // SMKERNEL_RSA_ENVELOPE_INTERNAL_H_
