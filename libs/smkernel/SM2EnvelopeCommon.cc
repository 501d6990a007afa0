// The steps both SM2 envelope forms share (SM2EnvelopeInternal.h).
#include <openssl/rand.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/DerTags.h"
#include "libs/smkernel/SM2CipherCoder.h"
#include "libs/smkernel/SM2DataEncryption.h"
#include "libs/smkernel/SM2EnvelopeInternal.h"
#include "libs/smkernel/SM2EnvelopeOperations.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace smkernel::sm2_envelope {
namespace {

using der::kTagOctetString;

// X.509 keyUsage keyEncipherment (RFC 5280 §4.2.1.3) as the library's
// key-usage bits report it.
constexpr unsigned int kKeyEncipherment = 0x20;

}  // namespace

// Accepts only the two key forms that the envelope code can store and recover. Each public entry
// point refuses any other value with QUZO_E_INVALIDARG before it does any work.
bool IsKeyForm(unsigned long form) {
  return form == SM2_ENVELOPE_KEY_RAW || form == SM2_ENVELOPE_KEY_SM2CIPHER;
}

// Fills `out` for one recipient certificate in order: the certificate's subject key identifier as
// the recipient identifier, fresh random key material, and the content key encrypted to the
// certificate's SM2 public key in the chosen form. Each step returns at its first failure with
// that step's own code.
QUZO_RESULT SealContentKey(const KernelTrace& trace, const u8* cert, int cert_len, unsigned long form,
                           SealedKey* out) {
  QUZO_RESULT status = CheckCertKeyUsage(cert, cert_len, kKeyEncipherment, true);
  if (status != QUZO_OK) return trace.Failed("CheckCertKeyUsage", status, "QUZO_OK != nResult");
  trace.Ok("CheckCertKeyUsage");
  status = GetSubjectKeyIDFromCert(cert, cert_len, out->rid.out(), out->rid.out_len());
  if (status != QUZO_OK) return trace.Failed("GetSubjectKeyIDFromCert", status, "QUZO_OK != nResult");
  trace.Ok("GetSubjectKeyIDFromCert");
  KernelBytes x, y;
  status = GetPublicKeyXYFromSM2Cert(cert, cert_len, x.out(), x.out_len(), y.out(), y.out_len());
  if (status != QUZO_OK) return trace.Failed("GetPublicKeyXYFromSM2Cert", status, "QUZO_OK != nResult");
  trace.Ok("GetPublicKeyXYFromSM2Cert");

  // Twice the SM4 length, so 32 bytes when kSm4Len is 16: the material that key() and iv() are
  // read from.
  out->material.Resize(2 * kSm4Len);
  if (1 != RAND_bytes(out->material.data(), static_cast<int>(out->material.size()))) {
    return trace.OpensslFailed("RAND_bytes", QUZO_E_FAIL, "1 != nResult");
  }
  trace.Ok("RAND_bytes");

  KernelBytes raw;
  // Only the key is sealed; the IV is carried in clear in the envelope's parameters. For a 16-byte
  // key, SM2_Encrypt gives 16 + 96 = 112 bytes of C1 || C2 || C3.
  status = SM2_Encrypt(out->key(), kSm4Len, x.data(), x.len(), y.data(), y.len(), raw.out(), raw.out_len());
  if (status != QUZO_OK) return trace.Failed("SM2_Encrypt", status, "QUZO_OK != nResult");
  trace.Ok("SM2_Encrypt");
  if (form == SM2_ENVELOPE_KEY_RAW) {
    // The length is read before Release hands the buffer over, and stored_key then holds the 112
    // bytes unchanged.
    const int raw_len = raw.len();
    out->stored_key.Reset(raw.Release(), raw_len);
    return QUZO_OK;
  }
  // The SM2Cipher form encodes the raw ciphertext anew into stored_key; raw keeps its own buffer.
  status = Encode_SM2Cipher(raw.data(), raw.len(), out->stored_key.out(), out->stored_key.out_len());
  if (status != QUZO_OK) return trace.Failed("Encode_SM2Cipher", status, "QUZO_OK != nResult");
  trace.Ok("Encode_SM2Cipher");
  return QUZO_OK;
}

// Reads the whole PFX container file as Base64 text and decodes it into `der`.
QUZO_RESULT ReadContainer(const KernelTrace& trace, FILE* file, KernelBytes* der) {
  unsigned int size = 0;
  QUZO_RESULT status = GetFileSize_Ex(file, &size);
  if (status != QUZO_OK) return trace.Failed("GetFileSize_Ex", status, "QUZO_OK != nResult");
  trace.Ok("GetFileSize_Ex");
  // The size is bounded before the buffer is allocated, so an oversized file is refused without
  // being read into memory.
  if (size > SM2_ENVELOPE_MAX_CONTAINER_SIZE) {
    return trace.Failed("Check SM2 PFX file size", QUZO_E_BAD_SM2PFX,
                        "nSM2PFXFileSize > SM2_ENVELOPE_MAX_CONTAINER_SIZE");
  }
  // One byte more than the file, so that an empty one still gives a buffer.
  std::vector<char> text(static_cast<size_t>(size) + 1);
  const size_t read = std::fread(text.data(), 1, size, file);
  if (std::ferror(file) != 0) return trace.Failed("fread", QUZO_E_READ_FAULT, "ferror(fpSM2PFXFile)");
  // A file that shrank after it was measured.
  if (read != size) return trace.Failed("fread", QUZO_E_READ_FAULT, "nBytesOfRead != nSM2PFXFileSize");
  trace.Ok("fread");
  // Only `size` bytes are decoded; the extra zero byte at the end of the buffer is not passed on.
  status = Base64DecodeEx(text.data(), static_cast<int>(size), der->out(), der->out_len());
  if (status != QUZO_OK) return trace.Failed("Base64DecodeEx", status, "QUZO_OK != nResult");
  trace.Ok("Base64DecodeEx");
  return QUZO_OK;
}

// Turns the stored key back into raw C1 || C2 || C3 for SM2_Decrypt: decoded for the SM2Cipher
// form, copied as it is for the raw form. Callers have already limited `form` to these two with
// IsKeyForm.
QUZO_RESULT RecoverEncryptedKey(const KernelTrace& trace, unsigned long form, std::span<const uint8_t> stored,
                                KernelBytes* raw) {
  if (form == SM2_ENVELOPE_KEY_SM2CIPHER) {
    const QUZO_RESULT status =
        Decode_SM2Cipher(stored.data(), static_cast<int>(stored.size()), raw->out(), raw->out_len());
    if (status != QUZO_OK) return trace.Failed("Decode_SM2Cipher", status, "QUZO_OK != nResult");
    trace.Ok("Decode_SM2Cipher");
    return QUZO_OK;
  }
  // The copy is zero-filled and one byte longer than the key, so an empty span still gets an
  // allocation; the extra byte is not counted in raw's length.
  u8* copy = new u8[stored.size() + 1]();
  std::copy(stored.begin(), stored.end(), copy);
  raw->Reset(copy, static_cast<int>(stored.size()));
  return QUZO_OK;
}

// `content` may be null, with content_len as the announced length. The file path passes nullptr to
// encode the envelope without its content bytes and streams those afterwards.
QUZO_RESULT EncodeEnvelope(const KernelTrace& trace, const SealedKey& sealed, const u8* content,
                           int content_len, u8** der, int* der_len) {
  // The content-encryption parameters: the IV as a DER OCTET STRING.
  KernelBytes params;
  QUZO_RESULT status = ASN1Encode(kTagOctetString, sealed.iv(), kSm4Len, params.out(), params.out_len());
  if (status != QUZO_OK) return trace.Failed("ASN1Encode(IV)", status, "QUZO_OK != nResult");
  trace.Ok("ASN1Encode(IV)");
  // The recipient identifier, stored key and IV parameters come from `sealed`. The type and
  // algorithm identifiers are the module's fixed OIDs, which the file decryption path checks when
  // it reads an envelope.
  status = Encode_CMSEnvelope(kEnvelopeTypeOid, sealed.rid.data(), sealed.rid.len(), kKeyEncryptionOid,
                              sealed.stored_key.data(), sealed.stored_key.len(), kContentTypeOid,
                              kContentEncryptionOid, params.data(), params.len(), content, content_len, der,
                              der_len);
  if (status != QUZO_OK) return trace.Failed("Encode_CMSEnvelope", status, "QUZO_OK != nResult");
  trace.Ok("Encode_CMSEnvelope");
  return QUZO_OK;
}

}  // namespace smkernel::sm2_envelope
