// The certificate's signature algorithm: its type.
#include <openssl/obj_mac.h>

#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/objects/sm_object_bridge.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"

extern "C" {

QUZO_RESULT GetX509CertType(X509* pX509, int* pnCertType) {
  const smkernel::KernelTrace trace("GetX509CertType");
  if (pX509 == nullptr || pnCertType == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509 || NULL == pnCertType");
  }
  *pnCertType = 0;
  // *pnCertType was already set to 0 outside this guarded block, so every failure inside it,
  // including an unsupported algorithm, leaves the caller holding 0 rather than a stale type.
  return trace.Guarded([&] {
    // The package numbers SM2-with-SM3 1204; the table gives the system's 924.
    const int nid = smx::ToSystemNid(X509_get_signature_nid(pX509));
    // An unrecognized signature algorithm ends here as NID_undef, so the switch below only sees
    // algorithms the library can name.
    if (nid == NID_undef) return trace.Failed("X509_get_signature_nid", QUZO_E_FAIL, "NID_undef == nNid");
    // Only the listed numbers produce a type; RSA with MD5 or SHA-224, for example, falls to the
    // default case and fails.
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
