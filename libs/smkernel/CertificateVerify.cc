// Chain, revocation and combined verification of certificates.
#include <openssl/x509_vfy.h>

#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"
#include "libs_MAC/ZLogMACProj/zara_doza.h"

namespace smkernel {
namespace {

// The store's verdict line, at the information level: the error number and
// the library's text for it.
void TraceVerifyError(int error) {
  TRACE(TRACE_INFO, "X509_verify_cert(ErrorCode:%d ErrorInfo:%s)", error,
        X509_verify_cert_error_string(error));
}

}  // namespace
}  // namespace smkernel

extern "C" {

QUZO_RESULT VerifyCertChainByTrustedStore(X509_STORE* pStore, X509* pX509) {
  const smkernel::KernelTrace trace("VerifyCertChainByTrustedStore");
  if (pStore == nullptr || pX509 == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pStore || NULL == pX509");
  }
  return trace.Guarded([&] {
    smx::UniquePtr<X509_STORE_CTX> ctx(X509_STORE_CTX_new());
    if (ctx == nullptr) return trace.OpensslFailed("X509_STORE_CTX_new", QUZO_E_FAIL, "NULL == pCtx");
    if (1 != X509_STORE_CTX_init(ctx.get(), pStore, pX509, nullptr)) {
      return trace.OpensslFailed("X509_STORE_CTX_init", QUZO_E_FAIL, "1 != nResult");
    }
    if (1 == X509_verify_cert(ctx.get())) {
      trace.Ok("X509_verify_cert");
      return QUZO_OK;
    }
    // Any result but 1 is a failed verification, whatever error number the
    // context holds: 0 (none recorded) included.
    const int error = X509_STORE_CTX_get_error(ctx.get());
    smkernel::TraceVerifyError(error);
    if (error == X509_V_ERR_CERT_NOT_YET_VALID || error == X509_V_ERR_CERT_HAS_EXPIRED) {
      return trace.Failed("X509_verify_cert", QUZO_E_CERT_TIME_INVALID, "certificate time invalid");
    }
    return trace.Failed("X509_verify_cert", QUZO_E_CERT_CHAIN_INVALID, "certificate chain invalid");
  });
}

QUZO_RESULT VerifyCertCRL(FILE* fpCRL, X509* pX509) {
  const smkernel::KernelTrace trace("VerifyCertCRL");
  if (fpCRL == nullptr || pX509 == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == fpCRL || NULL == pX509");
  }
  return trace.Guarded([&] {
    smx::UniquePtr<BIO> bio(BIO_new_fp(fpCRL, BIO_NOCLOSE));
    if (bio == nullptr) return trace.OpensslFailed("BIO_new_fp", QUZO_E_FAIL, "NULL == pBio");
    const smx::UniquePtr<X509_CRL> crl = smkernel::ReadCrl(bio.get());
    if (crl == nullptr) {
      return trace.OpensslFailed("PEM_read_bio_X509_CRL/d2i_X509_CRL_bio", QUZO_E_FAIL, "NULL == pCrl");
    }
    // Serial numbers are unique only per issuer (RFC 5280 §4.1.2.2): another
    // issuer's list says nothing about this certificate.
    if (0 != X509_NAME_cmp(X509_CRL_get_issuer(crl.get()), X509_get_issuer_name(pX509))) {
      return trace.Failed("X509_NAME_cmp", QUZO_E_FAIL, "CRL issuer differs from certificate issuer");
    }
    // RFC 5280 §5.1.2.6: with nothing revoked the list is absent, as
    // `openssl ca -gencrl` writes it; absent and empty say the same.
    const STACK_OF(X509_REVOKED)* revoked = X509_CRL_get_REVOKED(crl.get());
    const ASN1_INTEGER* serial = X509_get0_serialNumber(pX509);
    for (int i = 0; i < sk_X509_REVOKED_num(revoked); ++i) {
      const X509_REVOKED* entry = sk_X509_REVOKED_value(revoked, i);
      if (0 == ASN1_INTEGER_cmp(X509_REVOKED_get0_serialNumber(entry), serial)) {
        return trace.Failed("Check revoked serial number", QUZO_E_CERT_REVOKED, "certificate revoked");
      }
    }
    trace.Ok("VerifyCertCRL");
    return QUZO_OK;
  });
}

}  // extern "C"

QUZO_RESULT VerifyCertChain(std::vector<FILE*> vecTrustedCertFiles, X509* pX509) {
  const smkernel::KernelTrace trace("VerifyCertChain");
  if (pX509 == nullptr) return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509");
  X509_STORE* raw_store = nullptr;
  const QUZO_RESULT loaded = LoadCertsToStore(std::move(vecTrustedCertFiles), &raw_store);
  if (loaded != QUZO_OK) return trace.Failed("LoadCertsToStore", loaded, "QUZO_OK != nResult");
  const smx::UniquePtr<X509_STORE> store(raw_store);
  return VerifyCertChainByTrustedStore(store.get(), pX509);
}

QUZO_RESULT VerifyX509(X509* pX509, unsigned int uiVerifyFlags, FILE* fpCRL,
                       std::vector<FILE*> vecTrustedCertFiles) {
  const smkernel::KernelTrace trace("VerifyX509");
  if (pX509 == nullptr) return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509");
  // Fixed order, first failure returned unchanged: the time needs no file,
  // so an expired certificate never has its CRL or trust files read.
  if ((uiVerifyFlags & CERT_VERIFY_TIME) != 0) {
    const QUZO_RESULT rc = VerifyCertTime(pX509);
    if (rc != QUZO_OK) return rc;
  }
  if ((uiVerifyFlags & CERT_VERIFY_CRL) != 0) {
    const QUZO_RESULT rc = VerifyCertCRL(fpCRL, pX509);
    if (rc != QUZO_OK) return rc;
  }
  if ((uiVerifyFlags & CERT_VERIFY_CHAIN) != 0) {
    const QUZO_RESULT rc = VerifyCertChain(std::move(vecTrustedCertFiles), pX509);
    if (rc != QUZO_OK) return rc;
  }
  return QUZO_OK;
}

QUZO_RESULT VerifyCertificate(const u8* pbyCertData, int nCertDataLen, unsigned int uiVerifyFlags,
                              FILE* fpCRL, std::vector<FILE*> vecTrustedCertFiles) {
  const smkernel::KernelTrace trace("VerifyCertificate");
  X509* raw = nullptr;
  const QUZO_RESULT rc = ConvertCertDataToX509(pbyCertData, nCertDataLen, &raw);
  if (rc != QUZO_OK) return trace.Failed("ConvertCertDataToX509", rc, "QUZO_OK != nResult");
  const smx::UniquePtr<X509> cert(raw);
  return VerifyX509(cert.get(), uiVerifyFlags, fpCRL, std::move(vecTrustedCertFiles));
}
