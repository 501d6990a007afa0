// Trust stores from certificate files and from certificates-only PKCS#7
// bundles (RFC 5652 §5.1 with no signer).
#include <openssl/pkcs7.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/pkcs7/sm_pkcs7.h"
#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel {
namespace {

struct Pkcs7Deleter {
  void operator()(PKCS7* p7) const { smx::PKCS7_free(p7); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Deleter>;

// Appends the certificates of the DER SignedData `der` to `certs`; they stay
// owned by the PKCS#7, which goes to `bundles`.
QUZO_RESULT TakeBundle(const KernelTrace& trace, const u8* der, int der_len, std::vector<Pkcs7Ptr>* bundles,
                       std::vector<X509*>* certs) {
  const unsigned char* cursor = der;
  Pkcs7Ptr p7(smx::d2i_PKCS7(nullptr, &cursor, der_len));
  if (p7 == nullptr) return trace.OpensslFailed("d2i_PKCS7", QUZO_E_FAIL, "NULL == pP7");
  if (!PKCS7_type_is_signed(p7.get()) || p7->d.sign == nullptr) {
    return trace.Failed("PKCS7_type_is_signed", QUZO_E_FAIL, "not signed data");
  }
  const STACK_OF(X509)* bundle_certs = p7->d.sign->cert;
  for (int i = 0; i < sk_X509_num(bundle_certs); ++i) certs->push_back(sk_X509_value(bundle_certs, i));
  bundles->push_back(std::move(p7));
  return QUZO_OK;
}

// Adds `certs` to the empty `store` as X509_STORE_add_cert would one by
// one: each certificate once, however often it is given. That function
// looks for an equal certificate first, and its lookup sorts the store's
// table whenever it is unsorted, which it is after every addition: n
// additions cost n sorts, and bundles of thousands of certificates took
// seconds to minutes. Here the duplicates are dropped first, then the
// certificates appended and the table sorted once.
QUZO_RESULT AddAll(const KernelTrace& trace, const std::vector<X509*>& certs, X509_STORE* store) {
  // X509_STORE_add_cert's equality is X509_cmp's: the same DER. Ordering by
  // the DER itself is a strict order whatever the certificates hold, which
  // comparing their names (an untrusted input's) need not be.
  struct Encoded {
    std::vector<uint8_t> der;
    X509* cert;
  };
  std::vector<Encoded> unique;
  unique.reserve(certs.size());
  for (X509* cert : certs) {
    const int len = i2d_X509(cert, nullptr);
    if (len <= 0) return trace.OpensslFailed("i2d_X509", QUZO_E_FAIL, "nLength <= 0");
    Encoded entry{std::vector<uint8_t>(static_cast<size_t>(len)), cert};
    unsigned char* out = entry.der.data();
    if (i2d_X509(cert, &out) != len)
      return trace.OpensslFailed("i2d_X509", QUZO_E_FAIL, "nWritten != nLength");
    unique.push_back(std::move(entry));
  }
  // Shorter encodings first, equal lengths by their bytes.
  const auto compare = [](const Encoded& a, const Encoded& b) -> int {
    if (a.der.size() != b.der.size()) return a.der.size() < b.der.size() ? -1 : 1;
    return std::memcmp(a.der.data(), b.der.data(), a.der.size());
  };
  std::sort(unique.begin(), unique.end(),
            [&compare](const Encoded& a, const Encoded& b) { return compare(a, b) < 0; });
  unique.erase(std::unique(unique.begin(), unique.end(),
                           [&compare](const Encoded& a, const Encoded& b) { return compare(a, b) == 0; }),
               unique.end());
  STACK_OF(X509_OBJECT)* table = X509_STORE_get0_objects(store);
  if (table == nullptr || sk_X509_OBJECT_num(table) != 0) {
    return trace.Failed("X509_STORE_get0_objects", QUZO_E_FAIL, "NULL == pObjects");
  }
  if (1 != X509_STORE_lock(store)) return trace.OpensslFailed("X509_STORE_lock", QUZO_E_FAIL, "1 != nResult");
  bool added = true;
  for (const Encoded& entry : unique) {
    smx::UniquePtr<X509_OBJECT> object(X509_OBJECT_new());
    if (object == nullptr || 1 != X509_OBJECT_set1_X509(object.get(), entry.cert) ||
        sk_X509_OBJECT_push(table, object.get()) <= 0) {
      added = false;
      break;
    }
    object.release();  // the table owns it now
  }
  sk_X509_OBJECT_sort(table);
  X509_STORE_unlock(store);
  if (!added) return trace.OpensslFailed("X509_STORE_add_cert", QUZO_E_FAIL, "1 != nResult");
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
    std::vector<smkernel::Pkcs7Ptr> bundles;
    std::vector<X509*> certs;
    if (pbyRootP7b != nullptr) {
      const QUZO_RESULT rc = smkernel::TakeBundle(trace, pbyRootP7b, nRootP7bLen, &bundles, &certs);
      if (rc != QUZO_OK) return rc;
    }
    if (pbyMiddleP7b != nullptr) {
      const QUZO_RESULT rc = smkernel::TakeBundle(trace, pbyMiddleP7b, nMiddleP7bLen, &bundles, &certs);
      if (rc != QUZO_OK) return rc;
    }
    if (const QUZO_RESULT rc = smkernel::AddAll(trace, certs, store.get()); rc != QUZO_OK) return rc;
    trace.Ok("LoadP7bToStore");
    *ppStore = store.release();
    return QUZO_OK;
  });
}

}  // extern "C"
