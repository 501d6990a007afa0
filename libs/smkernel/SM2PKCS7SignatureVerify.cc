// SM2 PKCS#7 verifiers: the signed data's signer certificate gives the key,
// and its signature is checked over the content itself (attached) or over the
// caller's data (detached). Signed data of the other kind is refused before
// any key is read.
#include <sys/types.h>

#include <cstdio>
#include <memory>

#include "crypto/sm/sm2/sm2.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/PKCS7SignatureReaders.h"
#include "libs/smkernel/SM2PKCS7Signature.h"
#include "libs/smkernel/SM2Q1Coder.h"
#include "libs/smkernel/SM2Signature.h"
#include "libs/smkernel/SM2SignatureInternal.h"
#include "libs/smkernel/SM3ZHashing.h"
#include "libs/smkernel/SMFileCertOperations.h"

// VerifyAttachedFile seeks with fseeko to a long long offset. A 32-bit off_t would cut offsets at
// 2 GiB and beyond.
static_assert(sizeof(off_t) >= 8, "build with 64-bit file offsets");

namespace smkernel {
namespace {

// Length of one SM2 number: the size of the hash e, and the split point of the raw signature into
// r (the first 32 bytes) and s (the next 32).
constexpr int kNumberLen = 32;
using Buffer = std::unique_ptr<u8[]>;

// A pair of optional outputs is usable when the length comes with the buffer.
bool OutputPairUsable(u8** buffer, int* len) { return buffer == nullptr || len != nullptr; }

// Moves ownership of value to the caller. When out is null, nothing is written, not even the
// length, and value keeps the buffer, which is freed with it. Callers check OutputPairUsable
// first, so out_len is non-null whenever out is.
void HandOut(Buffer& value, int len, u8** out, int* out_len) {
  if (out == nullptr) return;
  *out = value.release();
  *out_len = len;
}

// The texts in which the verifiers' trace lines differ: the step of the
// signed data's parsing, and the reason that refuses content in detached
// signed data.
struct VerifySteps {
  // The defaults are the trace texts of the DER and Base64 memory verifiers. The detached file
  // verifier overrides both.
  const char* parse = "ParsePKCS7Signature";
  const char* has_content = "NULL != pbyP7SourceData||0 != nP7SourceDataSize";
};
constexpr VerifySteps kMemorySteps{};
// Used only by SM2_VerifyFileSignature_PKCS7Detached.
constexpr VerifySteps kFileDetachedSteps{"ParseSM2PKCS7Signature",
                                         "NULL != pbySourceData||0 != nSourceDataSize"};

// The public key of the signer's certificate; signed data without one is
// refused as such.
QUZO_RESULT ReadPublicKey(const KernelTrace& trace, const u8* cert, int cert_len, CertPublicKey* key) {
  // A certificate the parser left out, or left empty, is reported as bad signed data rather than
  // as a key error.
  if (cert == nullptr || cert_len <= 0) {
    return trace.Failed("Check PKCS#7 signer certificate", QUZO_E_BAD_PKCS7,
                        "NULL == pbyCert || 0 == nCertSize");
  }
  return ReadCertPublicKey(trace, cert, cert_len, key);
}

// Verifies DER signed data. `detached` is the caller's message for detached
// signed data, NULL for attached, whose own content is then verified and
// handed out.
QUZO_RESULT VerifyPkcs7(const KernelTrace& trace, const VerifySteps& steps, const u8* der, int der_len,
                        const SignedMessage* detached, u8** out_content, int* out_content_len, u8** out_cert,
                        int* out_cert_len, bool with_z) {
  // The order is: parse, check that the signed data is of the expected kind (attached or
  // detached), read the signer key, verify, and only then hand out buffers. A failure at any step
  // frees every buffer, and the caller receives nothing.
  return trace.Guarded([&] {
    u8* cert_raw = nullptr;
    u8* signature_raw = nullptr;
    u8* content_raw = nullptr;
    int cert_len = 0;
    int signature_len = 0;
    int content_len = 0;
    // Only the certificate, signature and content outputs are asked for; the twelve trailing
    // outputs are passed as null.
    QUZO_RESULT result = ParsePKCS7Signature(der, der_len, &cert_raw, &cert_len, &signature_raw,
                                             &signature_len, &content_raw, &content_len, nullptr, nullptr,
                                             nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // All three buffers are wrapped before the result is checked, so anything the parser allocated
    // is freed even on failure.
    Buffer cert(cert_raw);
    const Buffer signature(signature_raw);
    Buffer content(content_raw);
    if (result != QUZO_OK) return trace.Failed(steps.parse, result, "QUZO_OK != nResult");
    trace.Ok(steps.parse);

    // Attached verification needs non-empty content. Content of length 0 is refused here even when
    // a buffer exists.
    if (detached == nullptr) {
      if (content == nullptr || content_len == 0) {
        return trace.Failed("Check P7 is source attached?", QUZO_E_BAD_PKCS7,
                            "NULL == pbySourceData || 0 == nSourceDataSize");
      }
      trace.Ok("Check P7 is source attached?");
    } else {
      // Empty attached content still comes as a buffer: it is content.
      if (content != nullptr || content_len != 0) {
        return trace.Failed("Check P7 is source detached?", QUZO_E_BAD_PKCS7, steps.has_content);
      }
      trace.Ok("Check P7 is source detached?");
    }

    CertPublicKey key;
    // The key is read only after the kind check, so signed data of the wrong kind never reaches
    // certificate parsing.
    result = ReadPublicKey(trace, cert.get(), cert_len, &key);
    if (result != QUZO_OK) return result;

    // For attached data, msg views the parsed content buffer. That buffer stays owned by content
    // until HandOut, so it outlives the verification.
    const SignedMessage msg =
        detached != nullptr ? *detached : SignedMessage::Bytes(content.get(), content_len);
    const char* step = msg.file != nullptr ? "VerifyFileSignature_Raw" : "VerifySignature_Raw";
    // The public key's x and y come from the signer certificate. with_z is passed through, so the
    // signer and the verifier must agree on it.
    result = VerifyRaw(msg, key.x.get(), key.y.get(), signature.get(), signature_len, with_z);
    if (result != QUZO_OK) return trace.Failed(step, result, "QUZO_OK != nResult");
    trace.Ok(step);

    // The content and certificate reach the caller only after the signature holds. With a null
    // output, HandOut leaves the buffer to be freed here.
    HandOut(content, content_len, out_content, out_content_len);
    HandOut(cert, cert_len, out_cert, out_cert_len);
    return QUZO_OK;
  });
}

// The Base64 forms of the memory verifiers: decoded first, then the DER
// operation `der_name` run by `run_der`, which traces its own steps under its
// own name.
template <typename RunDer>
QUZO_RESULT DecodeThenRunDer(const KernelTrace& trace, const char* text, int text_len, const char* der_name,
                             RunDer run_der) {
  return trace.Guarded([&] {
    u8* der_raw = nullptr;
    int der_len = 0;
    QUZO_RESULT result = Base64DecodeEx(text, text_len, &der_raw, &der_len);
    if (result != QUZO_OK) return trace.Failed("Base64DecodeEx", result, "QUZO_OK != nResult");
    const Buffer der(der_raw);
    trace.Ok("Base64DecodeEx");
    // run_der traces under its own name. A failure is then traced a second time here under
    // der_name, and the same result is returned.
    result = run_der(der.get(), der_len);
    if (result != QUZO_OK) return trace.Failed(der_name, result, "QUZO_OK != nResult");
    trace.Ok(der_name);
    return QUZO_OK;
  });
}

// The Base64 form of the FILE verifier: decoded first, then verified under
// its own name (no DER operation of its own exists).
QUZO_RESULT VerifyBase64Pkcs7(const KernelTrace& trace, const VerifySteps& steps, const char* text,
                              int text_len, const SignedMessage* detached, u8** out_content,
                              int* out_content_len, u8** out_cert, int* out_cert_len, bool with_z) {
  // Differs from DecodeThenRunDer in one way: the decoded DER goes straight to VerifyPkcs7, and
  // its steps appear under this function's trace.
  return trace.Guarded([&] {
    u8* der_raw = nullptr;
    int der_len = 0;
    const QUZO_RESULT result = Base64DecodeEx(text, text_len, &der_raw, &der_len);
    if (result != QUZO_OK) return trace.Failed("Base64DecodeEx", result, "QUZO_OK != nResult");
    const Buffer der(der_raw);
    trace.Ok("Base64DecodeEx");
    return VerifyPkcs7(trace, steps, der.get(), der_len, detached, out_content, out_content_len, out_cert,
                       out_cert_len, with_z);
  });
}

// Verifies an attached signed file without loading the content. The parser reports where the
// content starts and how long it is, and the hash is computed by reading that range from the same
// file.
QUZO_RESULT VerifyAttachedFile(const KernelTrace& trace, FILE* file, long long* out_offset,
                               int* out_content_len, u8** out_cert, int* out_cert_len, bool with_z) {
  return trace.Guarded([&] {
    u8* cert_raw = nullptr;
    u8* signature_raw = nullptr;
    int cert_len = 0;
    int signature_len = 0;
    long long offset = 0;
    int content_len = 0;
    QUZO_RESULT result = ParsePKCS7AttachedSignatureFile(
        file, &cert_raw, &cert_len, &signature_raw, &signature_len, &offset, &content_len, nullptr, nullptr,
        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    Buffer cert(cert_raw);
    const Buffer signature(signature_raw);
    if (result != QUZO_OK)
      return trace.Failed("ParsePKCS7AttachedSignatureFile", result, "QUZO_OK != nResult");
    trace.Ok("ParsePKCS7AttachedSignatureFile");

    // Attached file signed data must carry at least one content byte; 0 or a negative length is
    // refused.
    if (content_len <= 0) {
      return trace.Failed("Check P7 is source attached?", QUZO_E_BAD_PKCS7, "0 >= nSourceDataSize");
    }
    // The RSA content type hands its OCTET STRING out as it stands, of any
    // length; the primitive below reads exactly r and s.
    if (signature == nullptr || signature_len != SM2_RAW_RS_SIZE) {
      return trace.Failed("Check signature size", QUZO_E_BAD_PKCS7, "SM2_RAW_RS_SIZE != nSignatureSize");
    }

    // The key is read only after the content and signature checks pass.
    CertPublicKey key;
    result = ReadPublicKey(trace, cert.get(), cert_len, &key);
    if (result != QUZO_OK) return result;

    // Parsing moved the file position, so the seek back to the content's start is needed before
    // hashing. A failed seek is reported as QUZO_E_FAIL.
    if (0 != fseeko(file, static_cast<off_t>(offset), SEEK_SET)) {
      return trace.Failed("fseek", QUZO_E_FAIL, "0 != nResult");
    }
    trace.Ok("fseek");
    u8 e[kNumberLen];
    // Hashes exactly content_len bytes from the offset into the 32-byte e. The key's x and y are
    // passed for the Z prefix that with_z selects.
    result =
        CalculateSM3FileHash(file, static_cast<uint64_t>(content_len), key.x.get(), key.y.get(), e, with_z);
    if (result != QUZO_OK) return trace.Failed("CalculateSM3FileHash", result, "QUZO_OK != nResult");
    trace.Ok("CalculateSM3FileHash");
    // r is the first kNumberLen bytes of the raw signature and s the next kNumberLen. Any return
    // other than 1 counts as a bad signature.
    if (1 != _SM2_verify_ex(signature.get(), signature.get() + kNumberLen, key.x.get(), key.y.get(), e)) {
      return trace.Failed("_SM2_verify_ex", QUZO_E_FAIL, "1 != nResult");
    }
    trace.Ok("_SM2_verify_ex");

    // Each of the four pointers is looked at by itself: a length given
    // without its buffer still receives the length.
    if (out_offset != nullptr) *out_offset = offset;
    if (out_content_len != nullptr) *out_content_len = content_len;
    if (out_cert_len != nullptr) *out_cert_len = cert_len;
    // The certificate leaves only when out_cert is given; otherwise cert frees it on return.
    if (out_cert != nullptr) *out_cert = cert.release();
    return QUZO_OK;
  });
}

}  // namespace
}  // namespace smkernel

extern "C" {

// The DER must be non-empty. Each buffer output is optional, but one that is given must come with
// its length pointer.
QUZO_RESULT VerifySignature_DERPKCS7Attached(const u8* pbyP7, int nP7Size, u8** ppbySourceData,
                                             int* pnSourceDataSize, u8** ppbyCert, int* pnCertSize,
                                             bool bWithZ) {
  const smkernel::KernelTrace trace("VerifySignature_DERPKCS7Attached");
  if (pbyP7 == nullptr || nP7Size <= 0 || !smkernel::OutputPairUsable(ppbySourceData, pnSourceDataSize) ||
      !smkernel::OutputPairUsable(ppbyCert, pnCertSize)) {
    return trace.Failed(
        "check parameters.", QUZO_E_INVALIDARG,
        "NULL == pbyP7 || nP7Size <= 0 || (NULL != ppbySourceData && NULL == pnSourceDataSize) || "
        "(NULL != ppbyCert && NULL == pnCertSize)");
  }
  // A null detached message selects attached verification, and the content is handed out on
  // success.
  return smkernel::VerifyPkcs7(trace, smkernel::kMemorySteps, pbyP7, nP7Size, nullptr, ppbySourceData,
                               pnSourceDataSize, ppbyCert, pnCertSize, bWithZ);
}

QUZO_RESULT VerifySignature_PKCS7Attached(const char* pszBase64P7, int nBase64P7Len, u8** ppbySourceData,
                                          int* pnSourceDataSize, u8** ppbyCert, int* pnCertSize,
                                          bool bWithZ) {
  const smkernel::KernelTrace trace("VerifySignature_PKCS7Attached");
  if (!smkernel::OutputPairUsable(ppbySourceData, pnSourceDataSize) ||
      !smkernel::OutputPairUsable(ppbyCert, pnCertSize)) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG,
                        "(NULL != ppbySourceData && NULL == pnSourceDataSize) || "
                        "(NULL != ppbyCert && NULL == pnCertSize)");
  }
  // The DER verifier rechecks its parameters and traces its own steps. A failure therefore appears
  // under both names in the trace.
  return smkernel::DecodeThenRunDer(
      trace, pszBase64P7, nBase64P7Len, "VerifySignature_DERPKCS7Attached", [&](const u8* der, int der_len) {
        return VerifySignature_DERPKCS7Attached(der, der_len, ppbySourceData, pnSourceDataSize, ppbyCert,
                                                pnCertSize, bWithZ);
      });
}

// Verifies DER signed data that carries no content against the caller's bytes. The content outputs
// are null because the caller already holds the data.
QUZO_RESULT VerifySignature_DERPKCS7Detached(const u8* pbyP7, int nP7Size, const u8* pbyData, int nDataSize,
                                             u8** ppbyCert, int* pnCertSize, bool bWithZ) {
  const smkernel::KernelTrace trace("VerifySignature_DERPKCS7Detached");
  if (pbyP7 == nullptr || nP7Size <= 0 || !smkernel::DataUsable(pbyData, nDataSize) ||
      !smkernel::OutputPairUsable(ppbyCert, pnCertSize)) {
    return trace.Failed(
        "check parameters.", QUZO_E_INVALIDARG,
        "NULL == pbyP7 || nP7Size <= 0 || nDataSize < 0 || (NULL == pbyData && nDataSize > 0) || "
        "(NULL != ppbyCert && NULL == pnCertSize)");
  }
  const smkernel::SignedMessage msg = smkernel::SignedMessage::Bytes(pbyData, nDataSize);
  // msg is passed by address and lives on this frame for the whole call.
  return smkernel::VerifyPkcs7(trace, smkernel::kMemorySteps, pbyP7, nP7Size, &msg, nullptr, nullptr,
                               ppbyCert, pnCertSize, bWithZ);
}

QUZO_RESULT VerifySignature_PKCS7Detached(const char* pszBase64P7, int nBase64P7Len, const u8* pbyData,
                                          int nDataSize, u8** ppbyCert, int* pnCertSize, bool bWithZ) {
  const smkernel::KernelTrace trace("VerifySignature_PKCS7Detached");
  if (!smkernel::DataUsable(pbyData, nDataSize) || !smkernel::OutputPairUsable(ppbyCert, pnCertSize)) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG,
                        "nDataSize < 0 || (NULL == pbyData && nDataSize > 0) || "
                        "(NULL != ppbyCert && NULL == pnCertSize)");
  }
  // The caller's data and certificate outputs are passed through to the DER verifier, which checks
  // them again.
  return smkernel::DecodeThenRunDer(trace, pszBase64P7, nBase64P7Len, "VerifySignature_DERPKCS7Detached",
                                    [&](const u8* der, int der_len) {
                                      return VerifySignature_DERPKCS7Detached(
                                          der, der_len, pbyData, nDataSize, ppbyCert, pnCertSize, bWithZ);
                                    });
}

// The only verifier whose detached message is a file. It decodes the Base64 and verifies in one
// trace, under the kFileDetachedSteps texts.
QUZO_RESULT SM2_VerifyFileSignature_PKCS7Detached(const char* pszBase64P7, int nBase64P7Len,
                                                  FILE* fpSourceFile, u8** ppbyCert, int* pnCertSize,
                                                  bool bWithZ) {
  const smkernel::KernelTrace trace("SM2_VerifyFileSignature_PKCS7Detached");
  if (fpSourceFile == nullptr) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG, "NULL == fpSourceFile");
  }
  if (!smkernel::OutputPairUsable(ppbyCert, pnCertSize)) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG, "NULL != ppbyCert && NULL == pnCertSize");
  }
  const smkernel::SignedMessage msg = smkernel::SignedMessage::File(fpSourceFile);
  return smkernel::VerifyBase64Pkcs7(trace, smkernel::kFileDetachedSteps, pszBase64P7, nBase64P7Len, &msg,
                                     nullptr, nullptr, ppbyCert, pnCertSize, bWithZ);
}

// Every output is optional. On success the content is described by its offset and length in
// fpSignedFile rather than copied, so the caller reads it from the file.
QUZO_RESULT VerifyFileSignature_PKCS7Attached(FILE* fpSignedFile, long long* pllContentOffset,
                                              int* pnContentSize, u8** ppbyCert, int* pnCertSize,
                                              bool bWithZ) {
  const smkernel::KernelTrace trace("VerifyFileSignature_PKCS7Attached");
  if (fpSignedFile == nullptr || !smkernel::OutputPairUsable(ppbyCert, pnCertSize)) {
    return trace.Failed("check parameters.", QUZO_E_INVALIDARG,
                        "NULL == fpSignedFile || (NULL != ppbyCert && NULL == pnCertSize)");
  }
  return smkernel::VerifyAttachedFile(trace, fpSignedFile, pllContentOffset, pnContentSize, ppbyCert,
                                      pnCertSize, bWithZ);
}

}  // extern "C"
