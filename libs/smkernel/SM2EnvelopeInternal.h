// Steps the SM2 envelope operations share: sealing a fresh content key for a
// certificate, reading the key container file, recovering the stored
// encrypted key and encoding the envelope around the content.
#ifndef SMKERNEL_SM2_ENVELOPE_INTERNAL_H_
#define SMKERNEL_SM2_ENVELOPE_INTERNAL_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>

#include "crypto/sm/common/secret_buffer.h"
#include "libs/smkernel/KernelOutputs.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace smkernel::sm2_envelope {

// The identifiers of GM/T 0010 §7 that the envelope carries.
inline constexpr char kEnvelopeTypeOid[] = "1.2.156.10197.6.1.4.2.3";
inline constexpr char kKeyEncryptionOid[] = "1.2.156.10197.1.301.3";
inline constexpr char kContentTypeOid[] = "1.2.156.10197.6.1.4.2.1";
inline constexpr char kContentEncryptionOid[] = "1.2.156.10197.1.104";

// SM4's block, key and IV size (GB/T 32907).
inline constexpr int kSm4Len = 16;

// A key pair filled from a key container, wiped and released at the end of
// the scope.
class KeyPairGuard {
 public:
  KeyPairGuard() = default;
  ~KeyPairGuard() { CleanupSM2KeyPair(&pair_); }
  KeyPairGuard(const KeyPairGuard&) = delete;
  KeyPairGuard& operator=(const KeyPairGuard&) = delete;
  SM2_KEY_PAIR* get() { return &pair_; }

 private:
  SM2_KEY_PAIR pair_{};
};

// Whether `form` names one of the two stored forms of the encrypted key.
bool IsKeyForm(unsigned long form);

// What the sender needs from a certificate and a fresh content key.
struct SealedKey {
  // The 32 random bytes: the IV is bytes 0 to 15, the SM4 key bytes 16 to 31
  // (the layout of the password-derived form, SM4DataEncryption.h).
  smx::SecretBuffer material;
  KernelBytes rid;
  // The encrypted key in the stored form.
  KernelBytes stored_key;

  const u8* iv() const { return material.data(); }
  const u8* key() const { return material.data() + kSm4Len; }
};

// Checks that the certificate allows keyEncipherment (all bits required, no
// key usage at all refused), takes its subject key identifier and SM2 public
// key, draws the content key and IV, and encrypts the key to the certificate
// in `form`. Codes of the called steps are passed up; QUZO_E_FAIL when the
// random generator fails.
QUZO_RESULT SealContentKey(const KernelTrace& trace, const u8* cert, int cert_len, unsigned long form,
                           SealedKey* out);

// Reads the key container file whole from its start (at most
// SM2_ENVELOPE_MAX_CONTAINER_SIZE bytes, QUZO_E_BAD_SM2PFX beyond) and
// Base64-decodes it into `der`. QUZO_E_READ_FAULT when fewer bytes arrive
// than the file measured or the stream reports an error.
QUZO_RESULT ReadContainer(const KernelTrace& trace, FILE* file, KernelBytes* der);

// The raw x1 || y1 || C2 || C3 of a stored encrypted key in `form`
// (SM2Cipher decoded; raw copied).
QUZO_RESULT RecoverEncryptedKey(const KernelTrace& trace, unsigned long form, std::span<const uint8_t> stored,
                                KernelBytes* raw);

// Encode_CMSEnvelope of the envelope for `sealed` (the IV as the content
// cipher's parameters, a DER OCTET STRING) around the `content_len` bytes
// at `content`, or, when `content` is NULL, the head announcing them; the
// codes of the encoders are passed up.
QUZO_RESULT EncodeEnvelope(const KernelTrace& trace, const SealedKey& sealed, const u8* content,
                           int content_len, u8** der, int* der_len);

}  // namespace smkernel::sm2_envelope

#endif  // SMKERNEL_SM2_ENVELOPE_INTERNAL_H_
