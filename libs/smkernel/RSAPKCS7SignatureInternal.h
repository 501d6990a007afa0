// Steps the RSA PKCS#7 signature operations share.
#ifndef SMKERNEL_RSA_PKCS7_SIGNATURE_INTERNAL_H_
#define SMKERNEL_RSA_PKCS7_SIGNATURE_INTERNAL_H_

#include <openssl/pkcs7.h>

#include <memory>

#include "crypto/sm/pkcs7/sm_pkcs7.h"
#include "libs/smkernel/KernelOutputs.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel::rsa_pkcs7 {

// A PKCS#7 object made or decoded through the SM content-type normalisers,
// which must also free it.
struct Pkcs7Deleter {
  void operator()(PKCS7* p7) const { smx::PKCS7_free(p7); }
};
using Pkcs7Ptr = std::unique_ptr<PKCS7, Pkcs7Deleter>;

// The DER of `p7` (smx::i2d_PKCS7) in a new[] buffer. QUZO_E_FAIL when the
// encoding gives no bytes.
QUZO_RESULT EncodeSignedData(const KernelTrace& trace, PKCS7* p7, KernelBytes* der);

// The DER of `cert` in a new[] buffer. QUZO_E_FAIL (with `reason`) when the
// encoding gives no bytes.
QUZO_RESULT EncodeCertificate(const KernelTrace& trace, X509* cert, const char* reason, KernelBytes* der);

// Base64DecodeEx of the whole zero-terminated `text`, traced as `step`; its
// code is passed up.
QUZO_RESULT DecodeBase64(const KernelTrace& trace, const char* step, const char* text, KernelBytes* der);

}  // namespace smkernel::rsa_pkcs7

#endif  // SMKERNEL_RSA_PKCS7_SIGNATURE_INTERNAL_H_
