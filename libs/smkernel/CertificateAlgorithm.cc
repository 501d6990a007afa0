// The certificate's signature algorithm: its type and its OID.
#include <openssl/obj_mac.h>

#include <cstring>
#include <memory>

#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/objects/sm_object_bridge.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"

namespace {

// Room for the dotted text of the signature algorithm's OID.
constexpr size_t kAlgOidTextSize = 512;

}  // namespace

extern "C" {

QUZO_RESULT GetX509CertType(X509* pX509, int* pnCertType) {
  const smkernel::KernelTrace trace("GetX509CertType");
  if (pX509 == nullptr || pnCertType == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509 || NULL == pnCertType");
  }
  *pnCertType = 0;
  return trace.Guarded([&] {
    // The package numbers SM2-with-SM3 1204; the table gives the system's 924.
    const int nid = smx::ToSystemNid(X509_get_signature_nid(pX509));
    if (nid == NID_undef) return trace.Failed("X509_get_signature_nid", QUZO_E_FAIL, "NID_undef == nNid");
    switch (nid) {
      case NID_sha1WithRSAEncryption:
      case NID_sha1WithRSA:
      case NID_sha256WithRSAEncryption:
      case NID_sha384WithRSAEncryption:
      case NID_sha512WithRSAEncryption:
        *pnCertType = CERT_TYPE_RSA;
        break;
      case smx::NID_ChinaSM2withSM3:
        *pnCertType = CERT_TYPE_SM2;
        break;
      default:
        return trace.Failed("Check signature algorithm", QUZO_E_FAIL,
                            "Unsupported certificate signature algorithm");
    }
    trace.Ok("GetX509CertType");
    return QUZO_OK;
  });
}

}  // extern "C"

extern "C" {

QUZO_RESULT GetX509CertAlg(X509* pX509, char** ppszAlgOID) {
  const smkernel::KernelTrace trace("GetX509CertAlg");
  if (pX509 == nullptr) return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509");
  return trace.Guarded([&] {
    const X509_ALGOR* algorithm = nullptr;
    X509_get0_signature(nullptr, &algorithm, pX509);
    const ASN1_OBJECT* oid = nullptr;
    if (algorithm != nullptr) X509_ALGOR_get0(&oid, nullptr, nullptr, algorithm);
    if (oid == nullptr) return trace.Failed("X509_get0_signature", QUZO_E_FAIL, "NULL == pAlgorithm");
    // Dotted numbers, never a name: OIDs the library does not know read the
    // same as those it does.
    char text[kAlgOidTextSize] = {};
    const int len = OBJ_obj2txt(text, sizeof(text), oid, 1);
    if (len < 1 || static_cast<size_t>(len) >= sizeof(text)) {
      return trace.Failed("OBJ_obj2txt", QUZO_E_FAIL, "nLen < 1");
    }
    if (ppszAlgOID != nullptr) {
      auto copy = std::make_unique<char[]>(static_cast<size_t>(len) + 1);
      std::memcpy(copy.get(), text, static_cast<size_t>(len));
      *ppszAlgOID = copy.release();
    }
    return QUZO_OK;
  });
}

}  // extern "C"
