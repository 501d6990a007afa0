// Shared machinery of the certificate operations (CertificateOperations.h).
#ifndef SMKERNEL_CERTIFICATE_INTERNAL_H_
#define SMKERNEL_CERTIFICATE_INTERNAL_H_

#include <openssl/bio.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/ResultCodes.h"

namespace smkernel {

// A stack of certificates that owns them.
struct X509StackDeleter {
  void operator()(STACK_OF(X509) * stack) const { sk_X509_pop_free(stack, X509_free); }
};
using X509Stack = std::unique_ptr<STACK_OF(X509), X509StackDeleter>;

// Read one certificate, or one CRL, from `bio`: PEM first; when that fails,
// the stream is reset to its start and read as DER. Null when neither form
// reads. Errors of the PEM attempt are taken off the error queue, so a
// failure line shows the DER reader's.
smx::UniquePtr<X509> ReadCertificate(BIO* bio);
smx::UniquePtr<X509_CRL> ReadCrl(BIO* bio);

// The seconds since 1970 (UTC) of an ASN.1 time of library type `type`
// (V_ASN1_UTCTIME, anything else read as GeneralizedTime) whose characters are
// `text`; nothing when the text is malformed (ASN1_TIME_To_UTCTime).
std::optional<long> ParseAsn1Time(int type, std::string_view text);

// VerifyCertTime with `now` (seconds since 1970) as the current time: its
// codes and its trace.
QUZO_RESULT VerifyCertTimeAt(X509* cert, long now);

}  // namespace smkernel

#endif  // SMKERNEL_CERTIFICATE_INTERNAL_H_
