// Shared machinery of the certificate operations (CertificateOperations.h).
#ifndef SMKERNEL_CERTIFICATE_INTERNAL_H_
#define SMKERNEL_CERTIFICATE_INTERNAL_H_

#include <openssl/bio.h>
#include <openssl/x509.h>

#include <memory>

#include "crypto/sm/common/unique_ptr.h"

namespace smkernel {

// A stack of certificates that owns them.
struct X509StackDeleter {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509Stack = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

// Reads one certificate from `bio`: PEM first; when that fails, the stream is
// reset to its start and read as DER. Null when neither form reads. Errors of
// the PEM attempt are taken off the error queue, so a failure line shows the
// DER reader's.
smx::UniquePtr<X509> ReadCertificate(BIO* bio);

}  // namespace smkernel

#endif  // SMKERNEL_CERTIFICATE_INTERNAL_H_
