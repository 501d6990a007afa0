// The validity period of a certificate (RFC 5280 §4.1.2.5).
#include <ctime>

#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/CertificateOperations.h"
#include "libs/smkernel/KernelTrace.h"

namespace smkernel {
namespace {

// Any failing code from ASN1_TIME_To_UTCTime is reported as QUZO_E_FAIL. A null bound, as the
// X509_get0 getters return it, fails before any conversion.
QUZO_RESULT GetBound(const KernelTrace& trace, const ASN1_TIME* bound, long* out) {
  if (bound == nullptr) return trace.Failed("X509_get0_notBefore/notAfter", QUZO_E_FAIL, "NULL == pTime");
  if (ASN1_TIME_To_UTCTime(bound, out) != QUZO_OK) {
    return trace.Failed("ASN1_TIME_To_UTCTime", QUZO_E_FAIL, "QUZO_OK != nResult");
  }
  return QUZO_OK;
}

}  // namespace

// Both bounds are inclusive. Example: with notBefore 1000 and notAfter 2000, now 2000 passes and
// 2001 gives QUZO_E_CERT_TIME_INVALID. notBefore is tested before notAfter is read, so a
// not-yet-valid certificate reports that even when notAfter cannot be converted.
QUZO_RESULT VerifyCertTimeAt(X509* cert, long now) {
  const KernelTrace trace("VerifyCertTime");
  if (cert == nullptr) return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509");
  long not_before = 0;
  if (GetX509NotBefore(cert, &not_before) != QUZO_OK) {
    return trace.Failed("GetX509NotBefore", QUZO_E_FAIL, "QUZO_OK != nResult");
  }
  if (now < not_before) return trace.Failed("Check notBefore", QUZO_E_CERT_TIME_INVALID, "now < notBefore");
  long not_after = 0;
  if (GetX509NotAfter(cert, &not_after) != QUZO_OK) {
    return trace.Failed("GetX509NotAfter", QUZO_E_FAIL, "QUZO_OK != nResult");
  }
  if (now > not_after) return trace.Failed("Check notAfter", QUZO_E_CERT_TIME_INVALID, "now > notAfter");
  trace.Ok("VerifyCertTime");
  return QUZO_OK;
}

}  // namespace smkernel

extern "C" {

QUZO_RESULT GetX509NotBefore(X509* pX509, long* plTime) {
  const smkernel::KernelTrace trace("GetX509NotBefore");
  if (pX509 == nullptr || plTime == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509 || NULL == plTime");
  }
  return smkernel::GetBound(trace, X509_get0_notBefore(pX509), plTime);
}

QUZO_RESULT GetX509NotAfter(X509* pX509, long* plTime) {
  const smkernel::KernelTrace trace("GetX509NotAfter");
  if (pX509 == nullptr || plTime == nullptr) {
    return trace.Failed("Check parameter", QUZO_E_INVALIDARG, "NULL == pX509 || NULL == plTime");
  }
  return smkernel::GetBound(trace, X509_get0_notAfter(pX509), plTime);
}

QUZO_RESULT VerifyCertTime(X509* pX509) {
  // A null certificate goes to VerifyCertTimeAt so that its null check and QUZO_E_INVALIDARG trace
  // are the only ones; the time 0 is never compared.
  if (pX509 == nullptr) return smkernel::VerifyCertTimeAt(nullptr, 0);
  const time_t now = std::time(nullptr);
  // std::time gives -1 when the clock is unavailable, and this is treated as a failure rather than
  // as a moment to compare.
  if (now == static_cast<time_t>(-1)) {
    const smkernel::KernelTrace trace("VerifyCertTime");
    return trace.Failed("time", QUZO_E_FAIL, "-1 == tNow");
  }
  return smkernel::VerifyCertTimeAt(pX509, static_cast<long>(now));
}

}  // extern "C"
