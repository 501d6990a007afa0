// PKCS#1-style SM2 signatures: the raw r || s or its SM2Q1 DER (SEQUENCE
// { INTEGER r, INTEGER s }, GB/T 35276) as Base64 text, made by the raw
// signers and verified with the key of a certificate through the raw
// verifiers.
#include <memory>

#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/SM2Q1Coder.h"
#include "libs/smkernel/SM2Signature.h"
#include "libs/smkernel/SM2SignatureInternal.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace smkernel {
namespace {

// Length of each half, r and s, in the raw form; Encode_SM2Q1 takes r at offset 0 and s at offset
// 32 of the 64-byte buffer.
constexpr int kNumberLen = 32;
// 64 bytes is both the size that marks a signature as raw and the only decoded size
// VerifyPkcs1ByCert passes on.
constexpr int kRawLen = SM2_RAW_RS_SIZE;

// The key source of a signer: a key pair, or a container file and its PIN.
struct SigningKey {
  // When set, the key pair wins and pfx_file and pin are ignored (SignRaw tests it first); the
  // flat functions fill either this or the container pair, never both.
  const SM2_KEY_PAIR* key_pair = nullptr;
  FILE* pfx_file = nullptr;
  const char* pin = nullptr;
};

// A key pair goes straight to the internal raw signer; a container goes through the exported
// container signers, which check their own arguments (a NULL PIN among them) and write their own
// trace lines under their own names.
QUZO_RESULT SignRaw(const SignedMessage& msg, const SigningKey& key, u8** rs, int* rs_len, bool with_z) {
  if (key.key_pair != nullptr) return SignRawByKeyPair(msg, key.key_pair, rs, rs_len, with_z);
  return msg.file != nullptr
             ? SignFile_Raw_BySM2PFX(msg.file, key.pfx_file, key.pin, rs, rs_len, with_z)
             : SignData_Raw_BySM2PFX(msg.data, msg.len, key.pfx_file, key.pin, rs, rs_len, with_z);
}

// Signs first and judges the encoded type only afterwards, so a signing failure is reported ahead
// of a bad type.
QUZO_RESULT SignPkcs1(const KernelTrace& trace, const SignedMessage& msg, const SigningKey& key, char** text,
                      int* text_len, unsigned long base64_flags, bool with_z, unsigned long encoded_type) {
  return trace.Guarded([&] {
    u8* rs_raw = nullptr;
    int rs_len = 0;
    // The PKCS#1 entry points do not check the data pointer or size; they reach the raw signer as
    // given and are judged there.
    QUZO_RESULT result = SignRaw(msg, key, &rs_raw, &rs_len, with_z);
    if (result != QUZO_OK) return trace.Failed("Sign raw signature", result, "QUZO_OK != nResult");
    // Owning the raw signature here releases it on every later failure: a bad type, a failed
    // Encode_SM2Q1 or a failed Base64EncodeEx.
    const std::unique_ptr<u8[]> rs(rs_raw);
    trace.Ok("Sign raw signature");

    // %04x takes an unsigned int; every type in use fits one.
    TRACE(TRACE_INFO, "fSignatureEncodedType = 0x%04x", static_cast<unsigned int>(encoded_type));
    // bytes and bytes_len point at whichever buffer is Base64-encoded: the raw r || s for type 1,
    // the DER held in sm2q1 for type 2.
    std::unique_ptr<u8[]> sm2q1;
    const u8* bytes = rs.get();
    int bytes_len = rs_len;
    if (encoded_type == SM2_SIGNATURE_ENCODED_SM2Q1) {
      u8* der = nullptr;
      int der_len = 0;
      // Each half becomes a minimal INTEGER. Example: r with its top bit set needs a 0x00 sign
      // octet (33 content octets), s with a clear top bit takes 32, giving 2+33 + 2+32 + 2 for the
      // SEQUENCE header = 71 bytes.
      result = Encode_SM2Q1(rs.get(), kNumberLen, rs.get() + kNumberLen, kNumberLen, &der, &der_len);
      if (result != QUZO_OK) return trace.Failed("Encode_SM2Q1", result, "QUZO_OK != nResult");
      sm2q1.reset(der);
      trace.Ok("Encode_SM2Q1");
      bytes = sm2q1.get();
      bytes_len = der_len;
    } else if (encoded_type != SM2_SIGNATURE_ENCODED_RAW_RS) {
      // Any other value, 0 or 3 for instance, fails here, after a signature was already made; that
      // signature is released with rs.
      return trace.Failed("Check signature encoded type", QUZO_E_INVALIDARG,
                          "Invalid SM2 signature encoded type");
    }

    char* base64 = nullptr;
    int base64_len = 0;
    // The flags are judged by Base64EncodeEx itself; a rejected one comes back as its code.
    result = Base64EncodeEx(bytes, bytes_len, &base64, &base64_len, base64_flags);
    if (result != QUZO_OK) return trace.Failed("Base64EncodeEx", result, "QUZO_OK != nResult");
    // The outputs are written only after encoding succeeds, so a failure at any step leaves the
    // caller's *text and *text_len as they were.
    trace.Ok("Base64EncodeEx");
    *text = base64;
    *text_len = base64_len;
    return QUZO_OK;
  });
}

// The signature bytes of a PKCS#1-style signature and the certificate
// bytes, as the DER verifier takes them.
QUZO_RESULT VerifyPkcs1ByCert(const KernelTrace& trace, const SignedMessage& msg, const u8* cert,
                              int cert_len, const u8* signature, int signature_len, bool with_z) {
  return trace.Guarded([&] {
    // Logs the size as given, before anything is judged.
    TRACE(TRACE_INFO, "SM2 PKCS#1 signature size:%d", signature_len);
    // The form is told by the size alone, before the certificate is read.
    std::unique_ptr<u8[]> decoded;
    const u8* rs = signature;
    // 64 bytes is taken as raw and verified in place, with no copy; 66 to 72 goes through the
    // SM2Q1 decoder. 65 and 73 fall into neither range.
    if (signature_len == kRawLen) {
      TRACE(TRACE_INFO, "It's SM2 raw RS signature.");
    } else if (signature_len >= SM2_Q1_MIN_SIZE && signature_len <= SM2_Q1_MAX_SIZE) {
      TRACE(TRACE_INFO, "It's SM2 ASN.1 encoded Q1 signature.");
      u8* rs_raw = nullptr;
      int rs_len = 0;
      // Decode_SM2Q1 re-parses the bytes fully, so a 70-byte buffer that is not one SEQUENCE of
      // two INTEGERs fails here, still before the certificate is touched.
      const QUZO_RESULT result = Decode_SM2Q1(signature, signature_len, &rs_raw, &rs_len);
      if (result != QUZO_OK) return trace.Failed("Decode_SM2Q1", result, "QUZO_OK != nResult");
      decoded.reset(rs_raw);
      // VerifyRaw is handed kRawLen rather than rs_len, so any decoded length other than 64 is
      // refused here instead of being over-read.
      if (rs_len != kRawLen)
        return trace.Failed("Decode_SM2Q1", QUZO_E_FAIL, "SM2_RAW_RS_SIZE != nRawRSSize");
      trace.Ok("Decode_SM2Q1");
      rs = decoded.get();
    } else {
      // Example: a 0-byte or 65-byte signature ends here with QUZO_E_BAD_SIGNATURE, and the
      // certificate is never read.
      return trace.Failed("Check SM2 PKCS#1 signature size", QUZO_E_BAD_SIGNATURE,
                          "Invalid SM2 PKCS#1 signature size.");
    }

    CertPublicKey key;
    // ReadCertPublicKey traces its own step, so its code is returned without a second failure
    // line.
    QUZO_RESULT result = ReadCertPublicKey(trace, cert, cert_len, &key);
    if (result != QUZO_OK) return result;

    // rs points either into the caller's signature or into decoded, which lives until the lambda
    // returns.
    result = VerifyRaw(msg, key.x.get(), key.y.get(), rs, kRawLen, with_z);
    if (result != QUZO_OK) return trace.Failed("Verify raw signature", result, "QUZO_OK != nResult");
    trace.Ok("Verify raw signature");
    return QUZO_OK;
  });
}

// The Base64 forms: certificate and signature text decoded first.
QUZO_RESULT VerifyBase64Pkcs1ByCert(const KernelTrace& trace, const SignedMessage& msg, const char* cert_text,
                                    int cert_text_len, const char* signature_text, int signature_text_len,
                                    bool with_z) {
  return trace.Guarded([&] {
    u8* cert_raw = nullptr;
    int cert_len = 0;
    // The certificate text is decoded before the signature text, so when both are bad, the
    // certificate's failure is the one reported.
    QUZO_RESULT result = Base64DecodeEx(cert_text, cert_text_len, &cert_raw, &cert_len);
    if (result != QUZO_OK) return trace.Failed("Base64DecodeEx(Cert)", result, "QUZO_OK != nResult");
    const std::unique_ptr<u8[]> cert(cert_raw);
    trace.Ok("Base64DecodeEx(Cert)");
    u8* signature_raw = nullptr;
    int signature_len = 0;
    // The text pointers and lengths are judged only by Base64DecodeEx; the flat function does not
    // check them.
    result = Base64DecodeEx(signature_text, signature_text_len, &signature_raw, &signature_len);
    if (result != QUZO_OK) return trace.Failed("Base64DecodeEx(Signature)", result, "QUZO_OK != nResult");
    const std::unique_ptr<u8[]> signature(signature_raw);
    trace.Ok("Base64DecodeEx(Signature)");
    // The size test runs on the decoded length, so a Base64 text of 88 characters decoding to 64
    // bytes is treated as raw.
    return VerifyPkcs1ByCert(trace, msg, cert.get(), cert_len, signature.get(), signature_len, with_z);
  });
}

}  // namespace
}  // namespace smkernel

extern "C" {

QUZO_RESULT SignData_PKCS1_ByKeyPair(const u8* pbyData, int nDataSize, const SM2_KEY_PAIR* pKeyPair,
                                     char** ppszSignature, int* pnSignatureLen, unsigned long dwBase64Flags,
                                     bool bWithZ, unsigned long fSignatureEncodedType) {
  const smkernel::KernelTrace trace("SignData_PKCS1_ByKeyPair");
  // Only the key and output pointers are checked here; the data is left to the raw signer.
  if (pKeyPair == nullptr || ppszSignature == nullptr || pnSignatureLen == nullptr) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "NULL == pKeyPair || NULL == ppszSignature || NULL == pnSignatureLen");
  }
  return smkernel::SignPkcs1(trace, smkernel::SignedMessage::Bytes(pbyData, nDataSize),
                             {pKeyPair, nullptr, nullptr}, ppszSignature, pnSignatureLen, dwBase64Flags,
                             bWithZ, fSignatureEncodedType);
}

QUZO_RESULT SignData_PKCS1_BySM2PFX(const u8* pbyData, int nDataSize, FILE* fpSM2PFXFile, const char* pszPIN,
                                    char** ppszSignature, int* pnSignatureLen, unsigned long dwBase64Flags,
                                    bool bWithZ, unsigned long fSignatureEncodedType) {
  const smkernel::KernelTrace trace("SignData_PKCS1_BySM2PFX");
  // pszPIN is not checked here: a NULL PIN reaches SignData_Raw_BySM2PFX, which refuses it, and
  // the failure is reported again under "Sign raw signature".
  if (fpSM2PFXFile == nullptr || ppszSignature == nullptr || pnSignatureLen == nullptr) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "NULL == fpSM2PFXFile || NULL == ppszSignature || NULL == pnSignatureLen");
  }
  return smkernel::SignPkcs1(trace, smkernel::SignedMessage::Bytes(pbyData, nDataSize),
                             {nullptr, fpSM2PFXFile, pszPIN}, ppszSignature, pnSignatureLen, dwBase64Flags,
                             bWithZ, fSignatureEncodedType);
}

QUZO_RESULT SignFile_PKCS1_ByKeyPair(FILE* fpSourceFile, const SM2_KEY_PAIR* pKeyPair, char** ppszSignature,
                                     int* pnSignatureLen, unsigned long dwBase64Flags, bool bWithZ,
                                     unsigned long fSignatureEncodedType) {
  const smkernel::KernelTrace trace("SignFile_PKCS1_ByKeyPair");
  if (fpSourceFile == nullptr || pKeyPair == nullptr || ppszSignature == nullptr ||
      pnSignatureLen == nullptr) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "NULL == fpSourceFile || NULL == pKeyPair || NULL == ppszSignature || "
                        "NULL == pnSignatureLen");
  }
  // A file message carries no buffer (data NULL, len 0); the stream is read whole from its start
  // by the raw signer.
  return smkernel::SignPkcs1(trace, smkernel::SignedMessage::File(fpSourceFile), {pKeyPair, nullptr, nullptr},
                             ppszSignature, pnSignatureLen, dwBase64Flags, bWithZ, fSignatureEncodedType);
}

QUZO_RESULT SignFile_PKCS1_BySM2PFX(FILE* fpSourceFile, FILE* fpSM2PFXFile, const char* pszPIN,
                                    char** ppszSignature, int* pnSignatureLen, unsigned long dwBase64Flags,
                                    bool bWithZ, unsigned long fSignatureEncodedType) {
  const smkernel::KernelTrace trace("SignFile_PKCS1_BySM2PFX");
  if (fpSourceFile == nullptr || fpSM2PFXFile == nullptr || ppszSignature == nullptr ||
      pnSignatureLen == nullptr) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "NULL == fpSourceFile || NULL == fpSM2PFXFile || NULL == ppszSignature || "
                        "NULL == pnSignatureLen");
  }
  return smkernel::SignPkcs1(trace, smkernel::SignedMessage::File(fpSourceFile),
                             {nullptr, fpSM2PFXFile, pszPIN}, ppszSignature, pnSignatureLen, dwBase64Flags,
                             bWithZ, fSignatureEncodedType);
}

QUZO_RESULT VerifySignature_DERPKCS1_ByCert(const u8* pbyData, int nDataSize, const u8* pbyCert,
                                            int nCertSize, const u8* pbySignature, int nSignatureSize,
                                            bool bWithZ) {
  const smkernel::KernelTrace trace("VerifySignature_DERPKCS1_ByCert");
  // A certificate size of 0 passes this check and is left to the certificate reader to refuse.
  if (pbyCert == nullptr || pbySignature == nullptr || nCertSize < 0 || nSignatureSize < 0 ||
      !smkernel::DataUsable(pbyData, nDataSize)) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "NULL == pbyCert || NULL == pbySignature || nCertSize < 0 || nSignatureSize < 0 || "
                        "nDataSize < 0 || (NULL == pbyData && nDataSize > 0)");
  }
  return smkernel::VerifyPkcs1ByCert(trace, smkernel::SignedMessage::Bytes(pbyData, nDataSize), pbyCert,
                                     nCertSize, pbySignature, nSignatureSize, bWithZ);
}

QUZO_RESULT VerifySignature_PKCS1_ByCert(const u8* pbyData, int nDataSize, const char* pszBase64Cert,
                                         int nBase64CertLen, const char* pszBase64PKCS1Signature,
                                         int nBase64SignatureLen, bool bWithZ) {
  const smkernel::KernelTrace trace("VerifySignature_PKCS1_ByCert");
  // Only the data is checked; NULL texts or negative lengths are left to Base64DecodeEx.
  if (!smkernel::DataUsable(pbyData, nDataSize)) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG,
                        "nDataSize < 0 || (NULL == pbyData && nDataSize > 0)");
  }
  return smkernel::VerifyBase64Pkcs1ByCert(trace, smkernel::SignedMessage::Bytes(pbyData, nDataSize),
                                           pszBase64Cert, nBase64CertLen, pszBase64PKCS1Signature,
                                           nBase64SignatureLen, bWithZ);
}

QUZO_RESULT VerifyFileSignature_PKCS1_ByCert(FILE* fpSourceFile, const char* pszBase64Cert,
                                             int nBase64CertLen, const char* pszBase64PKCS1Signature,
                                             int nBase64SignatureLen, bool bWithZ) {
  const smkernel::KernelTrace trace("VerifyFileSignature_PKCS1_ByCert");
  // Only the stream is checked; the Base64 texts are judged when they are decoded.
  if (fpSourceFile == nullptr) {
    return trace.Failed("Check parameters", QUZO_E_INVALIDARG, "NULL == fpSourceFile");
  }
  return smkernel::VerifyBase64Pkcs1ByCert(trace, smkernel::SignedMessage::File(fpSourceFile), pszBase64Cert,
                                           nBase64CertLen, pszBase64PKCS1Signature, nBase64SignatureLen,
                                           bWithZ);
}

}  // extern "C"
