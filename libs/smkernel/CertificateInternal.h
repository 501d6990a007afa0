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

// The largest PKCS#12 iteration count read (MAC and password-based
// encryption alike). Tools write 2,048 (OpenSSL), 2,000 (Windows), 10,000
// (Java's keytool; its older releases 100,000 for the MAC), and OWASP now
// advises 600,000 for PBKDF2 with SHA-256: a million admits all of these
// with room to spare, and a MAC at that count costs about 0.1 s.
inline constexpr int64_t kMaxPkcs12Iterations = 1000000;

// Which count of a PKCS#12 file, if any, exceeds kMaxPkcs12Iterations.
enum class PfxCounts {
  kWithin,
  kMacOverBound,  // the MAC's
  kBagOverBound,  // an encrypted safe's or a shrouded key bag's
};

// The counts that can be read without the password: the MAC's, the
// encrypted safes', and those of the shrouded key bags in plain safes.
// Content that does not unpack passes here and fails the parse.
[[nodiscard]] PfxCounts CheckPfxCountsBeforeMac(const PKCS12* p12);

// Once the MAC has verified: the shrouded key bags inside encrypted safes,
// each safe decrypted with `password` (its own count already checked).
[[nodiscard]] PfxCounts CheckPfxCountsAfterMac(const PKCS12* p12, const char* password);

}  // namespace smkernel

#endif  // SMKERNEL_CERTIFICATE_INTERNAL_H_
