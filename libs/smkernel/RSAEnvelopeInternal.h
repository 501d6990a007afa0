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
// Algorithm." for any but 5 and 44), draws its IV and key, and makes the
// recipient's parts from the DER certificate `cert_der`.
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
// is passed up.
[[nodiscard]] QUZO_RESULT ReadPfx(const KernelTrace& trace, FILE* pfx, const char* password,
                                  smx::UniquePtr<EVP_PKEY>* key, smx::UniquePtr<X509>* cert);

// The content key of a decoded envelope: checks that a non-empty recipient
// identifier `rid` is the certificate's subject key identifier, decrypts
// `encrypted_key` with `key`, and checks that the content cipher is RC4 or
// DES-EDE3-CBC with a key (and IV) of its exact length. *nid receives the
// cipher's selector, *content_key the key.
[[nodiscard]] QUZO_RESULT OpenContentKey(const KernelTrace& trace, EVP_PKEY* key, X509* cert,
                                         std::span<const uint8_t> rid, std::span<const uint8_t> encrypted_key,
                                         const char* content_oid, std::span<const uint8_t> iv, int* nid,
                                         smx::SecretBuffer* content_key);

}  // namespace smkernel

#endif  // SMKERNEL_RSA_ENVELOPE_INTERNAL_H_
