// SM2 envelopes of byte buffers: DER and Base64 (SM2EnvelopeOperations.h).
#include <openssl/crypto.h>

#include <cstring>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/CMSEnvelopeOperations.h"
#include "libs/smkernel/SM2DataEncryption.h"
#include "libs/smkernel/SM2EnvelopeInternal.h"
#include "libs/smkernel/SM2EnvelopeOperations.h"
#include "libs/smkernel/SM4DataEncryption.h"
#include "libs/smkernel/SMFileCertOperations.h"

namespace {

using smkernel::KernelBytes;
using smkernel::KernelText;
using smkernel::KernelTrace;
using smkernel::sm2_envelope::IsKeyForm;
using smkernel::sm2_envelope::kSm4Len;

// Whether the envelope's recipient identifier names the certificate: the
// certificate's subject key identifier and the recipient identifier compared
// as upper-case hexadecimal text (so of equal lengths).
QUZO_RESULT CheckRecipient(const KernelTrace& trace, const KernelBytes& rid, const KernelBytes& cert) {
  // Failures in the lookup and the conversions keep the library's codes; only a mismatch of the
  // two texts gives QUZO_E_DECRYPT_FAILED.
  KernelBytes cert_id;
  QUZO_RESULT status = GetSubjectKeyIDFromCert(cert.data(), cert.len(), cert_id.out(), cert_id.out_len());
  if (status != QUZO_OK) return trace.Failed("GetSubjectKeyIDFromCert", status, "QUZO_OK != nResult");
  trace.Ok("GetSubjectKeyIDFromCert");
  KernelText cert_text, rid_text;
  status = ConvertBinaryDataToString(cert_id.data(), cert_id.len(), cert_text.out(), false);
  // The second conversion runs only when the first one succeeded, so a single trace step covers a
  // failure of either.
  if (status == QUZO_OK) status = ConvertBinaryDataToString(rid.data(), rid.len(), rid_text.out(), false);
  if (status != QUZO_OK) return trace.Failed("ConvertBinaryDataToString", status, "QUZO_OK != nResult");
  trace.Ok("ConvertBinaryDataToString");
  // An identifier of another length gives different text and fails here, as does one of equal
  // length that differs in any byte.
  if (0 != std::strcmp(cert_text.get(), rid_text.get())) {
    return trace.Failed("Check SubjectKeyID", QUZO_E_DECRYPT_FAILED,
                        "0 != strcmp(pszSubjectKeyID, pszRecipientSubjectKeyID)");
  }
  trace.Ok("Check SubjectKeyID");
  return QUZO_OK;
}

}  // namespace

extern "C" {

// Builds a DER CMS envelope of `data` for the certificate's holder. It seals a fresh SM4 key to
// the certificate, encrypts the data with that key in CBC mode, then encodes the identifier,
// sealed key, IV and ciphertext. *envelope receives the encoder's buffer.
QUZO_RESULT EncryptDataToDerCMSEnvelope(const u8* data, int len, const u8* cert, int certLen,
                                        unsigned long fSM2EncEncodedType, u8** envelope, int* envelopeLen) {
  const KernelTrace trace("EncryptDataToDerCMSEnvelope");
  if (data == nullptr || cert == nullptr || envelope == nullptr || envelopeLen == nullptr || len < 1 ||
      certLen < 1) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbyData || NULL == pbyCert || NULL == ppbyEnvelope || nDataLen < 1 || "
                        "nCertLen < 1");
  }
  // An unknown form is refused before any key material is generated.
  if (!IsKeyForm(fSM2EncEncodedType))
    return trace.Failed("Check fSM2EncEncodedType", QUZO_E_INVALIDARG, "true");
  return trace.Guarded([&]() -> QUZO_RESULT {
    namespace env = smkernel::sm2_envelope;
    env::SealedKey sealed;
    QUZO_RESULT status = env::SealContentKey(trace, cert, certLen, fSM2EncEncodedType, &sealed);
    if (status != QUZO_OK) return status;

    KernelBytes content;
    // The key and the IV both come from the random material that SealContentKey drew for this
    // call.
    status = SM4_Encrypt_CBC(data, len, sealed.iv(), kSm4Len, sealed.key(), kSm4Len, content.out(),
                             content.out_len());
    if (status != QUZO_OK) return trace.Failed("SM4_Encrypt_CBC", status, "QUZO_OK != nResult");
    trace.Ok("SM4_Encrypt_CBC");
    // The envelope is encoded straight into the caller's envelope and envelopeLen.
    return env::EncodeEnvelope(trace, sealed, content.data(), content.len(), envelope, envelopeLen);
  });
}

// Opens a DER envelope with the key held in a password-protected SM2 PFX container. Steps: decode
// the envelope, open the container, match the recipient, recover and SM2-decrypt the content key,
// then SM4-CBC decrypt the content into the caller's *data.
QUZO_RESULT DecryptDerCMSEnvelopeData(const u8* envelope, int envelopeLen, FILE* sm2PfxFile,
                                      const char* password, unsigned long fSM2EncEncodedType, u8** data,
                                      int* dataLen) {
  const KernelTrace trace("DecryptDerCMSEnvelopeData");
  if (envelope == nullptr || sm2PfxFile == nullptr || password == nullptr || data == nullptr ||
      dataLen == nullptr || envelopeLen < 1) {
    return trace.Failed(
        "Check parameter", QUZO_E_INVALIDARG,
        "NULL == pbyEnvelope || NULL == fpSM2PFXFile || NULL == pszPassword || NULL == ppbyData "
        "|| nEnvelopeLen < 1");
  }
  if (!IsKeyForm(fSM2EncEncodedType))
    return trace.Failed("Check fSM2EncEncodedType", QUZO_E_INVALIDARG, "true");
  return trace.Guarded([&]() -> QUZO_RESULT {
    namespace env = smkernel::sm2_envelope;
    KernelBytes rid, stored_key, content, iv;
    KernelText key_oid, content_oid;
    QUZO_RESULT status = Decode_CMSEnvelopeData(
        envelope, envelopeLen, rid.out(), rid.out_len(), stored_key.out(), stored_key.out_len(),
        content.out(), content.out_len(), key_oid.out(), key_oid.out_len(), content_oid.out(),
        content_oid.out_len(), iv.out(), iv.out_len());
    if (status != QUZO_OK) return trace.Failed("Decode_CMSEnvelopeData", status, "QUZO_OK != nResult");
    trace.Ok("Decode_CMSEnvelopeData");

    KernelBytes container;
    // The envelope is decoded before the container is read, so a malformed envelope fails without
    // the PFX file being touched.
    status = env::ReadContainer(trace, sm2PfxFile, &container);
    if (status != QUZO_OK) return status;
    smkernel::sm2_envelope::KeyPairGuard pair;
    KernelBytes cert;
    status =
        DecryptSM2PFX(container.data(), container.len(), password, pair.get(), cert.out(), cert.out_len());
    // Any failure to open the container, whether a wrong password or a file that does not parse,
    // is reported as QUZO_E_PIN_DECRYPT_FAILED.
    if (status != QUZO_OK)
      return trace.Failed("DecryptSM2PFX", QUZO_E_PIN_DECRYPT_FAILED, "QUZO_OK != nResult");
    trace.Ok("DecryptSM2PFX");

    // RFC 5652 §6.2.1 leaves the recipient to be matched by the receiver; an
    // envelope that names none is tried with the key at hand.
    if (rid.len() > 0) {
      status = CheckRecipient(trace, rid, cert);
      if (status != QUZO_OK) return status;
    }

    KernelBytes raw_key;
    // fSM2EncEncodedType must name the form the envelope was built with; nothing recorded in the
    // envelope chooses how stored_key is decoded.
    status = env::RecoverEncryptedKey(trace, fSM2EncEncodedType, stored_key.span(), &raw_key);
    if (status != QUZO_OK) return status;
    KernelBytes key(/*secret=*/true);
    // The content key is decrypted into a KernelBytes built with secret=true. Any SM2_Decrypt
    // failure, a C3 that does not check included, becomes QUZO_E_FAIL.
    status = SM2_Decrypt(raw_key.data(), raw_key.len(), pair.get()->pbyPrivateKey,
                         pair.get()->nPrivateKeySize, key.out(), key.out_len());
    if (status != QUZO_OK) return trace.Failed("SM2_Decrypt", QUZO_E_FAIL, "QUZO_OK!= nResult");
    trace.Ok("SM2_Decrypt");
    // The sizes are checked only after the key is decrypted. An IV or key of any length other than
    // kSm4Len (16) gives QUZO_E_ENVELOPE_UNSUPPORTED.
    if (iv.len() != kSm4Len || key.len() != kSm4Len) {
      return trace.Failed("Check IV and Key size", QUZO_E_ENVELOPE_UNSUPPORTED,
                          "16 != nContentEncryptionAlgParameter || 16 != nKeyLength");
    }
    trace.Ok("Check IV and Key size");
    // The plaintext is written straight to the caller's data and dataLen; no earlier step writes
    // them.
    status = SM4_Decrypt_CBC(content.data(), content.len(), iv.data(), kSm4Len, key.data(), kSm4Len, data,
                             dataLen);
    if (status != QUZO_OK) return trace.Failed("SM4_Decrypt_CBC", status, "QUZO_OK!=nResult");
    trace.Ok("SM4_Decrypt_CBC");
    return QUZO_OK;
  });
}

// Builds the DER envelope, then Base64-encodes it with base64Flags into *base64Envelope. The data,
// certificate and form arguments are checked by EncryptDataToDerCMSEnvelope.
QUZO_RESULT EncryptDataToBase64CMSEnvelope(const u8* data, int len, const u8* cert, int certLen,
                                           unsigned long fSM2EncEncodedType, char** base64Envelope,
                                           int* base64Len, unsigned long base64Flags) {
  const KernelTrace trace("EncryptDataToBase64CMSEnvelope");
  if (base64Envelope == nullptr || base64Len == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == ppszBase64Envelope || NULL == pnBase64Len");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    KernelBytes der;
    QUZO_RESULT status =
        EncryptDataToDerCMSEnvelope(data, len, cert, certLen, fSM2EncEncodedType, der.out(), der.out_len());
    if (status != QUZO_OK) return trace.Failed("EncryptDataToDerCMSEnvelope", status, "QUZO_OK != nResult");
    trace.Ok("EncryptDataToDerCMSEnvelope");
    // The DER buffer is only an intermediate held in der; the caller receives the Base64 text
    // alone.
    status = Base64EncodeEx(der.data(), der.len(), base64Envelope, base64Len, base64Flags);
    if (status != QUZO_OK) return trace.Failed("Base64EncodeEx", status, "QUZO_OK != nResult");
    trace.Ok("Base64EncodeEx");
    return QUZO_OK;
  });
}

// Base64-decodes the envelope and passes it to DecryptDerCMSEnvelopeData, which checks the
// container, password and form arguments. base64Len is not checked here and goes as given to
// Base64DecodeEx.
QUZO_RESULT DecryptBase64CMSEnvelopeData(const char* base64Envelope, int base64Len, FILE* sm2PfxFile,
                                         const char* password, unsigned long fSM2EncEncodedType, u8** data,
                                         int* dataLen) {
  const KernelTrace trace("DecryptBase64CMSEnvelopeData");
  if (base64Envelope == nullptr || data == nullptr || dataLen == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pszBase64CMSEnvelope || NULL == ppbyData || NULL == pnDataLen");
  }
  return trace.Guarded([&]() -> QUZO_RESULT {
    KernelBytes der;
    QUZO_RESULT status = Base64DecodeEx(base64Envelope, base64Len, der.out(), der.out_len());
    if (status != QUZO_OK) {
      return trace.Failed("Base64DecodeEx(pszBase64CMSEnvelope)", status, "QUZO_OK != nResult");
    }
    trace.Ok("Base64DecodeEx(pszBase64CMSEnvelope)");
    // The inner call traces its own steps, so a failure shows in its trace and again here under
    // this operation's step name.
    status = DecryptDerCMSEnvelopeData(der.data(), der.len(), sm2PfxFile, password, fSM2EncEncodedType, data,
                                       dataLen);
    if (status != QUZO_OK) {
      return trace.Failed("DecryptDerCMSEnvelopeData(pbyPlainData)", status, "QUZO_OK != nResult");
    }
    trace.Ok("DecryptDerCMSEnvelopeData(pbyPlainData)");
    return QUZO_OK;
  });
}

}  // extern "C"
