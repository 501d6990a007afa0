// The PKCS#1 v1.5 verifiers of RSASignature.h. Each layer calls the one below
// it: Base64 texts over DER certificate bytes over the certificate object,
// which hashes the data or the file and checks the DigestInfo
// (RSASignatureInternal.h).
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/Base64Utility.h"
#include "libs/smkernel/HashingInternal.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs/smkernel/RSASignature.h"
#include "libs/smkernel/RSASignatureInternal.h"

namespace {

using smkernel::KernelTrace;

// Base64DecodeEx of a whole zero-terminated text; its code is passed up.
QUZO_RESULT DecodeText(const KernelTrace& trace, const char* step, const char* text,
                       std::unique_ptr<u8[]>* out, int* out_len) {
  // Base64DecodeEx takes the length as an int, so a text longer than INT_MAX is refused here with
  // QUZO_E_INVALIDARG, before any decoding and under the caller's step name.
  const size_t text_len = std::strlen(text);
  if (text_len > static_cast<size_t>(INT_MAX)) {
    return trace.Failed(step, QUZO_E_INVALIDARG, "strlen(text) > INT_MAX");
  }
  // *out takes the decoded bytes only after Base64DecodeEx reports QUZO_OK. On a failure *out is
  // left as it was and *out_len holds whatever the decoder wrote.
  u8* decoded = nullptr;
  const QUZO_RESULT result = Base64DecodeEx(text, static_cast<int>(text_len), &decoded, out_len);
  if (result != QUZO_OK) {
    return trace.Failed(step, result, "QUZO_OK != nResult");
  }
  trace.Ok(step);
  out->reset(decoded);
  return QUZO_OK;
}

// The texts in which the data and the file rows of the Base64 layer differ.
struct Base64Steps {
  const char* cert;
  const char* signature;
};
// The trace step names for the data row and the file row. The decoding itself is the same for
// both.
constexpr Base64Steps kDataSteps = {"Base64DecodeEx(pszBase64CertContent)",
                                    "Base64DecodeEx(pszBase64Signature)"};
constexpr Base64Steps kFileSteps = {"Base64DecodeEx(CertContent)", "Base64DecodeEx(Signature)"};

// The Base64 layer of both rows: decodes both texts and hands the DER
// certificate and the signature to `verify`, whose code is passed up.
template <typename VerifyDer>
QUZO_RESULT VerifyBase64(const KernelTrace& trace, const Base64Steps& steps, const char* cert_text,
                         const char* signature_text, VerifyDer&& verify) {
  // The certificate text is decoded before the signature text. A bad certificate text returns its
  // code before the signature is looked at, so the signature's step never shows in the trace.
  std::unique_ptr<u8[]> cert;
  int cert_len = 0;
  if (const QUZO_RESULT result = DecodeText(trace, steps.cert, cert_text, &cert, &cert_len);
      result != QUZO_OK) {
    return result;
  }
  std::unique_ptr<u8[]> signature;
  int signature_len = 0;
  if (const QUZO_RESULT result =
          DecodeText(trace, steps.signature, signature_text, &signature, &signature_len);
      result != QUZO_OK) {
    return result;
  }
  // `verify` borrows both decoded buffers. They are freed when VerifyBase64 returns, so the callee
  // must not keep the pointers. A failing code is traced again under "Verify signature" at this
  // layer and then passed up unchanged.
  const QUZO_RESULT result = verify(cert.get(), cert_len, signature.get(), signature_len);
  if (result != QUZO_OK) {
    return trace.Failed("Verify signature", result, "QUZO_OK != nResult");
  }
  trace.Ok("Verify signature");
  return QUZO_OK;
}

// The DER layer of both rows: decodes the certificate and hands it to
// `verify`, whose code is passed up.
template <typename VerifyCert>
QUZO_RESULT VerifyDer(const KernelTrace& trace, const u8* der, int der_len, VerifyCert&& verify) {
  // `cert` owns the decoded certificate and frees it when VerifyDer returns. `verify` only borrows
  // it. Bytes after the certificate in `der` are ignored. `der_len` has already been checked as
  // non-negative by every caller before the size_t cast.
  smx::UniquePtr<X509> cert;
  if (const QUZO_RESULT result = smkernel::DecodeDerCertificate(trace, {der, static_cast<size_t>(der_len)},
                                                                "NULL == pPubCert", &cert);
      result != QUZO_OK) {
    return result;
  }
  const QUZO_RESULT result = verify(cert.get());
  if (result != QUZO_OK) {
    return trace.Failed("Verify signature", result, "QUZO_OK != nResult");
  }
  trace.Ok("Verify signature");
  return QUZO_OK;
}

// The caller must have rejected a negative `len` first: cast to size_t, it would become an
// enormous span length.
std::span<const uint8_t> Span(const u8* data, int len) { return {data, static_cast<size_t>(len)}; }

}  // namespace

extern "C" {

// The innermost data row. It hashes the data with nHashNID, then checks the signature against the
// DigestInfo of that hash under the certificate's RSA key. The argument checks run before Guarded.
QUZO_RESULT RSA_VerifyDataSignature_PKCS1_ByX509(const u8* pbySrcData, int nSrcDataSize, X509* pX509Cert,
                                                 int nHashNID, const u8* pbySignature, int nSignatureSize) {
  const KernelTrace trace("RSA_VerifyDataSignature_PKCS1_ByX509");
  if (pbySrcData == nullptr || pX509Cert == nullptr || pbySignature == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbySrcData || NULL == pX509Cert || NULL == pbySignature");
  }
  if (nSrcDataSize < 0 || nSignatureSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "nSrcDataSize < 0 || nSignatureSize < 0");
  }
  return trace.Guarded([&] {
    smx::SecretBuffer digest;
    // Whatever the hashing step reports, this row reports a failure.
    if (QUZO_OK != smkernel::HashData(nHashNID, Span(pbySrcData, nSrcDataSize), &digest)) {
      return trace.OpensslFailed("CalculateDataHash", QUZO_E_FAIL, "QUZO_OK != nResult");
    }
    trace.Ok("CalculateDataHash");
    // The same nHashNID chooses both the hash and the DigestInfo, so the digest length always fits
    // that selector's entry. A signature made with another hash fails as QUZO_E_BAD_SIGNATURE.
    return smkernel::VerifyDigestPkcs1(trace, pX509Cert, nHashNID, digest.span(),
                                       Span(pbySignature, nSignatureSize));
  });
}

// Decodes the DER certificate and then calls the exported X509 row. That row opens its own trace
// and repeats its own checks, so one failure is traced under both operation names.
QUZO_RESULT RSA_VerifyDataSignature_DERPKCS1_ByDERCert(const u8* pbySrcData, int nSrcDataSize,
                                                       const u8* pbyDERCert, int nDERCertSize, int nHashNID,
                                                       const u8* pbySignature, int nSignatureSize) {
  const KernelTrace trace("RSA_VerifyDataSignature_DERPKCS1_ByDERCert");
  if (pbySrcData == nullptr || pbyDERCert == nullptr || pbySignature == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbySrcData || NULL == pbyDERCert || NULL == pbySignature");
  }
  if (nSrcDataSize < 0 || nDERCertSize < 0 || nSignatureSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "nSrcDataSize < 0 || nDERCertSize < 0 || nSignatureSize < 0");
  }
  return trace.Guarded([&] {
    // The nested call re-enters the flat X509 function. Its code reaches this caller through
    // VerifyDer, which traces it once more.
    return VerifyDer(trace, pbyDERCert, nDERCertSize, [&](X509* cert) {
      return RSA_VerifyDataSignature_PKCS1_ByX509(pbySrcData, nSrcDataSize, cert, nHashNID, pbySignature,
                                                  nSignatureSize);
    });
  });
}

// Only nSrcDataSize is checked here. The two texts are zero-terminated, and the lengths of their
// decoded bytes come from Base64DecodeEx; the DER row checks those lengths again.
QUZO_RESULT RSA_VerifyDataSignature_PKCS1(const u8* pbySrcData, int nSrcDataSize,
                                          const char* pszBase64CertContent, int nHashNID,
                                          const char* pszBase64Signature) {
  const KernelTrace trace("RSA_VerifyDataSignature_PKCS1");
  if (pbySrcData == nullptr || pszBase64CertContent == nullptr || pszBase64Signature == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == pbySrcData || NULL == pszBase64CertContent || NULL == pszBase64Signature");
  }
  if (nSrcDataSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "nSrcDataSize < 0");
  }
  return trace.Guarded([&] {
    return VerifyBase64(trace, kDataSteps, pszBase64CertContent, pszBase64Signature,
                        [&](const u8* cert, int cert_len, const u8* signature, int signature_len) {
                          return RSA_VerifyDataSignature_DERPKCS1_ByDERCert(
                              pbySrcData, nSrcDataSize, cert, cert_len, nHashNID, signature, signature_len);
                        });
  });
}

// The file counterpart of the X509 data row. There is no data size to check; the hash covers the
// file's whole content as HashFileForSignature reads it.
QUZO_RESULT RSA_VerifyFileSignature_PKCS1_ByX509(FILE* fpSourceFile, X509* pX509Cert, int nHashNID,
                                                 const u8* pbySignature, int nSignatureSize) {
  const KernelTrace trace("RSA_VerifyFileSignature_PKCS1_ByX509");
  if (fpSourceFile == nullptr || pX509Cert == nullptr || pbySignature == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == fpSourceFile || NULL == pX509Cert || NULL == pbySignature");
  }
  if (nSignatureSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "nSignatureSize < 0");
  }
  return trace.Guarded([&] {
    smx::SecretBuffer digest;
    // Here the hashing code is passed up unchanged, while the data row turns any hashing failure
    // into QUZO_E_FAIL.
    if (const QUZO_RESULT result = smkernel::HashFileForSignature(trace, fpSourceFile, nHashNID, &digest);
        result != QUZO_OK) {
      return result;
    }
    return smkernel::VerifyDigestPkcs1(trace, pX509Cert, nHashNID, digest.span(),
                                       Span(pbySignature, nSignatureSize));
  });
}

// Mirrors the DER data row: VerifyDer decodes the certificate and hands it to the file X509 row.
QUZO_RESULT RSA_VerifyFileSignature_PKCS1_ByDERCertContent(FILE* fpSourceFile, const u8* pbyDERCert,
                                                           int nDERCertSize, int nHashNID,
                                                           const u8* pbySignature, int nSignatureSize) {
  const KernelTrace trace("RSA_VerifyFileSignature_PKCS1_ByDERCertContent");
  if (fpSourceFile == nullptr || pbyDERCert == nullptr || pbySignature == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == fpSourceFile || NULL == pbyDERCert || NULL == pbySignature");
  }
  if (nDERCertSize < 0 || nSignatureSize < 0) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "nDERCertSize < 0 || nSignatureSize < 0");
  }
  return trace.Guarded([&] {
    return VerifyDer(trace, pbyDERCert, nDERCertSize, [&](X509* cert) {
      return RSA_VerifyFileSignature_PKCS1_ByX509(fpSourceFile, cert, nHashNID, pbySignature, nSignatureSize);
    });
  });
}

// No size checks are needed: both inputs are zero-terminated texts whose lengths DecodeText takes
// with strlen.
QUZO_RESULT RSA_VerifyFileSignature_PKCS1(FILE* fpSourceFile, const char* pszBase64CertContent, int nHashNID,
                                          const char* pszBase64Signature) {
  const KernelTrace trace("RSA_VerifyFileSignature_PKCS1");
  if (fpSourceFile == nullptr || pszBase64CertContent == nullptr || pszBase64Signature == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == fpSourceFile || NULL == pszBase64CertContent || NULL == pszBase64Signature");
  }
  return trace.Guarded([&] {
    return VerifyBase64(trace, kFileSteps, pszBase64CertContent, pszBase64Signature,
                        [&](const u8* cert, int cert_len, const u8* signature, int signature_len) {
                          return RSA_VerifyFileSignature_PKCS1_ByDERCertContent(
                              fpSourceFile, cert, cert_len, nHashNID, signature, signature_len);
                        });
  });
}

}  // extern "C"
