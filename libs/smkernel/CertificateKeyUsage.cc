// Key-usage checks (RFC 5280 §4.2.1.3).
#include <openssl/x509v3.h>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"

extern "C" {

QUZO_RESULT CheckX509KeyUsage(X509* pX509, unsigned int uiCheckBits, bool bCheckAll) {
  const smkernel::KernelTrace trace("CheckX509KeyUsage");
  if (pX509 == nullptr) return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509");
  return trace.Guarded([&] {
    // Purpose -1 only fills the library's extension cache; it fails when the
    // extensions are invalid, a duplicated one among them (RFC 5280 §4.2).
    if (1 != X509_check_purpose(pX509, -1, 0)) {
      return trace.OpensslFailed("X509_check_purpose", QUZO_E_FAIL, "1 != nResult");
    }
    // Without the extension X509_get_key_usage reports every bit set, so without this flag check
    // any uiCheckBits would pass.
    if ((X509_get_extension_flags(pX509) & EXFLAG_KUSAGE) == 0) {
      return trace.Failed("Check key usage extension", QUZO_E_KEY_USAGE, "No key usage extension.");
    }
    const uint32_t key_usage = X509_get_key_usage(pX509);
    // Worked example: with uiCheckBits 0xA0 (digitalSignature and keyEncipherment) and key_usage
    // 0x80, the all-bits check fails because 0x80 is not 0xA0. The any-bit check passes because
    // 0x80 is not 0.
    if (bCheckAll) {
      if ((key_usage & uiCheckBits) != uiCheckBits) {
        return trace.Failed("Check key usage", QUZO_E_KEY_USAGE, "All the check bits must be present.");
      }
    } else if ((key_usage & uiCheckBits) == 0) {
      return trace.Failed("Check key usage", QUZO_E_KEY_USAGE, "One of the check bit present is OK.");
    }
    trace.Ok("Check key usage");
    return QUZO_OK;
  });
}

QUZO_RESULT CheckCertKeyUsage(const u8* pbyCertData, int nCertDataLen, unsigned int uiCheckBits,
                              bool bCheckAll) {
  const smkernel::KernelTrace trace("CheckCertKeyUsage");
  X509* raw = nullptr;
  // The pointer and length checks happen in ConvertCertDataToX509, and its code is returned
  // unchanged.
  const QUZO_RESULT rc = ConvertCertDataToX509(pbyCertData, nCertDataLen, &raw);
  if (rc != QUZO_OK) return trace.Failed("ConvertCertDataToX509", rc, "QUZO_OK != nResult");
  // The certificate is freed on every return path, and CheckX509KeyUsage only borrows it.
  const smx::UniquePtr<X509> cert(raw);
  return CheckX509KeyUsage(cert.get(), uiCheckBits, bCheckAll);
}

}  // extern "C"
