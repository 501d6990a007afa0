// Trust stores from certificate files and from certificates-only PKCS#7
// bundles (RFC 5652 §5.1 with no signer).
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include "crypto/sm/pkcs7/sm_pkcs7.h"
#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel {
namespace {

struct Pkcs7Deleter {
  void operator()(PKCS7* p7) const { smx::PKCS7_free(p7); }
};

// Adds every certificate of the DER SignedData `der` to `store`.
QUZO_RESULT AddBundle(const KernelTrace& trace, const u8* der, int der_len, X509_STORE* store) {
  const unsigned char* cursor = der;
  std::unique_ptr<PKCS7, Pkcs7Deleter> p7(smx::d2i_PKCS7(nullptr, &cursor, der_len));
  if (p7 == nullptr) return trace.OpensslFailed("d2i_PKCS7", QUZO_E_FAIL, "NULL == pP7");
  if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) {
    return trace.Failed("PKCS7_type_is_signed", QUZO_E_FAIL, "not signed data");
  }
  const STACK_OF(X509)* certs = p7->d.sign->cert;
  for (int i = 0; i < sk_X509_num(certs); ++i) {
    if (1 != X509_STORE_add_cert(store, sk_X509_value(certs, i))) {
      return trace.OpensslFailed("X509_STORE_add_cert", QUZO_E_FAIL, "1 != nResult");
    }
  }
  return QUZO_OK;
}

}  // namespace
}  // namespace smkernel

QUZO_RESULT LoadCertsToStore(std::vector<FILE*> vecCertFiles, X509_STORE** ppStore) {
  const smkernel::KernelTrace trace("LoadCertsToStore");
  if (ppStore == nullptr) return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == ppStore");
  for (FILE* file : vecCertFiles) {
    if (file == nullptr) return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == fpCertFile");
  }
  return trace.Guarded([&] {
    smx::UniquePtr<X509_STORE> store(X509_STORE_new());
    if (store == nullptr) return trace.OpensslFailed("X509_STORE_new", QUZO_E_FAIL, "NULL == pStore");
    for (FILE* file : vecCertFiles) {
      smx::UniquePtr<BIO> bio(BIO_new_fp(file, BIO_NOCLOSE));
      if (bio == nullptr) return trace.OpensslFailed("BIO_new_fp", QUZO_E_FAIL, "NULL == pBio");
      const smx::UniquePtr<X509> cert = smkernel::ReadCertificate(bio.get());
      if (cert == nullptr) {
        return trace.OpensslFailed("PEM_read_bio_X509/d2i_X509_bio", QUZO_E_FAIL, "NULL == pX509");
      }
      if (1 != X509_STORE_add_cert(store.get(), cert.get())) {
        return trace.OpensslFailed("X509_STORE_add_cert", QUZO_E_FAIL, "1 != nResult");
      }
    }
    trace.Ok("LoadCertsToStore");
    *ppStore = store.release();
    return QUZO_OK;
  });
}

extern "C" {

QUZO_RESULT LoadP7bToStore(const u8* pbyRootP7b, int nRootP7bLen, const u8* pbyMiddleP7b, int nMiddleP7bLen,
                           X509_STORE** ppStore) {
  const smkernel::KernelTrace trace("LoadP7bToStore");
  if (ppStore == nullptr || (pbyRootP7b != nullptr && nRootP7bLen < 1) ||
      (pbyMiddleP7b != nullptr && nMiddleP7bLen < 1)) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG,
                        "NULL == ppStore || nRootP7bLen < 1 || nMiddleP7bLen < 1");
  }
  return trace.Guarded([&] {
    smx::UniquePtr<X509_STORE> store(X509_STORE_new());
    if (store == nullptr) return trace.OpensslFailed("X509_STORE_new", QUZO_E_FAIL, "NULL == pStore");
    if (pbyRootP7b != nullptr) {
      const QUZO_RESULT rc = smkernel::AddBundle(trace, pbyRootP7b, nRootP7bLen, store.get());
      if (rc != QUZO_OK) return rc;
    }
    if (pbyMiddleP7b != nullptr) {
      const QUZO_RESULT rc = smkernel::AddBundle(trace, pbyMiddleP7b, nMiddleP7bLen, store.get());
      if (rc != QUZO_OK) return rc;
    }
    trace.Ok("LoadP7bToStore");
    *ppStore = store.release();
    return QUZO_OK;
  });
}

}  // extern "C"
