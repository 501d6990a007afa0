// Reading PKCS#12 files (RFC 7292) within a bound on their work.
//
// Every key a PKCS#12 file yields is derived from the password by a function
// whose cost the file itself sets: the MAC key (RFC 7292 §B, PKCS#12 KDF),
// each encrypted safe and each shrouded key bag (RFC 8018 §6.2 PBES2 with
// PBKDF2 or scrypt, §6.1 PBES1, RFC 7292 §C). The file is untrusted until its
// MAC verifies, and computing that MAC already obeys it. So the parameters
// are read from the decoded structure before each derivation, and two
// bounds apply: each iteration count at most kMaxPkcs12Iterations, and the
// work of the whole file at most kMaxPfxWork. The budget counts what the
// file asks for: every shrouded key bag is charged, also those after the
// first, which is the only one decrypted.
#ifndef SMKERNEL_CERTIFICATE_PFX_H_
#define SMKERNEL_CERTIFICATE_PFX_H_

#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>

#include <cstdint>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel {

// The largest PKCS#12 iteration count read (MAC and password-based
// encryption alike). Tools write 2,048 (OpenSSL), 2,000 (Windows), 10,000
// (Java's keytool; its older releases 100,000 for the MAC), and OWASP now
// advises 600,000 for PBKDF2 with SHA-256: a million admits all of these
// with room to spare, and a MAC at that count costs about 0.1 s.
inline constexpr int64_t kMaxPkcs12Iterations = 1000000;

// The work of one file, in units of one iteration of a PBKDF2 or PKCS#12 KDF
// derivation as its count states it. `openssl pkcs12 -export -iter 1000000`
// writes three derivations at the largest count (the MAC, the certificate
// safe and the key bag); the budget admits those and a fourth, so every file
// the tools above write opens, while a file asking for more stops within
// about one second of derivations (0.25 µs per PBKDF2-HMAC-SHA256
// iteration here, bench_pfx).
inline constexpr int64_t kMaxPfxWork = 4000000;

// scrypt (RFC 7914) costs one unit of N·r·p about 1.1 to 1.15
// PBKDF2-HMAC-SHA256 iterations here (bench_pfx, kdf/unit; being bound by
// memory, more on a loaded machine): each is charged 5/4 of a unit.
// Its memory grows with N·r only, so the package's memory cap does not
// bound its time; this charge does.
inline constexpr int64_t kScryptUnitCharge = 5;
inline constexpr int64_t kScryptUnitDivisor = 4;

// Why reading a file stopped.
enum class PfxRead {
  kOk,
  kMacOverBound,   // the MAC's count is above kMaxPkcs12Iterations
  kPbeOverBound,   // an encryption's count is, or its safes nest too deep
  kOverBudget,     // the next derivation would pass kMaxPfxWork
  kMacFailed,      // no MAC where one is required, or it does not verify
  kContentFailed,  // after the MAC verified: a safe or key that does not read
};

// The work charged to one file so far.
class PfxWorkBudget {
 public:
  // Adds `units`; false, adding nothing, when the total would pass
  // kMaxPfxWork.
  [[nodiscard]] bool Charge(int64_t units);
  int64_t spent() const { return spent_; }

 private:
  int64_t spent_ = 0;
};

// Each charge below reads a derivation's parameters and charges its work,
// or stops: at a count above kMaxPkcs12Iterations (kMacOverBound for the
// MAC's, kPbeOverBound for the others) or a charge over the budget
// (kOverBudget). A parameter that does not decode costs nothing: the
// package refuses it before deriving anything.

// The MAC's derivation, when the file has a MAC.
[[nodiscard]] PfxRead ChargeMac(const PKCS12* p12, PfxWorkBudget* budget);

// The derivation of `safe` when it is encrypted data (RFC 7292 §4.1); other
// safes cost nothing here.
[[nodiscard]] PfxRead ChargeEncryptedSafe(const PKCS7* safe, PfxWorkBudget* budget);

// Each shrouded key bag of `bags` (nested safe contents included, at most
// four deep), one after the other.
[[nodiscard]] PfxRead ChargeKeyBags(const STACK_OF(PKCS12_SAFEBAG) * bags, PfxWorkBudget* budget);

// How the MAC is checked.
enum class PfxMac {
  kRequired,   // a file without a MAC is refused; the password as given
  kAsPackage,  // as the package's PKCS12_parse: a password that is not
               // empty must verify the MAC; a NULL or empty one stands for
               // either, and for NULL when the file has no MAC
};

// What a file holds, read as the package's PKCS12_parse reads it: the key of
// the first key bag (a shrouded one decrypted), and every certificate bag's
// X.509 certificate in file order, its localKeyID and friendlyName kept as
// the certificate's key id and alias.
struct PfxContents {
  smx::UniquePtr<EVP_PKEY> key;
  X509Stack certs;
};

// Reads `p12` with `password`: the visible work charged, the MAC verified,
// each encrypted safe decrypted once and the key bags it holds charged, then
// the key (when `want_key`) and the certificates (when `want_certs`) taken
// from those same bags. SM-typed inner safes are read too (SMPkcs12.h).
// Each step is traced through `trace` when it is not NULL, a failure with
// the code PfxReadCode gives.
[[nodiscard]] PfxRead ReadPfx(PKCS12* p12, const char* password, PfxMac mac, bool want_key, bool want_certs,
                              const KernelTrace* trace, PfxContents* out);

// ParsePFXFile's code for a stop: QUZO_E_BAD_ASN1 for kContentFailed,
// QUZO_E_FAIL for the others.
QUZO_RESULT PfxReadCode(PfxRead read);

// Splits `certs` as the package's PKCS12_parse does: the first certificate
// whose public key is `key`'s goes to *cert (when `cert` and `key` are not
// NULL), the others are appended to *ca (when `ca` is not NULL; a stack is
// made when *ca is NULL and there is one to add) or freed. False when memory
// runs out; what was handed out by then stays handed out.
[[nodiscard]] bool SplitPfxCertificates(EVP_PKEY* key, X509Stack certs, X509** cert, STACK_OF(X509) * *ca);

}  // namespace smkernel

#endif  // SMKERNEL_CERTIFICATE_PFX_H_
