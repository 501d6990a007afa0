/*
 * Answers signature-table lookups in system numbers. The SM2-with-SM3 row (924, digest 922, key
 * 408) is answered from constants without asking the package. Every other query has its SM numbers
 * mapped to the package's through the bridge, is passed to the package, and has the answer mapped
 * back with ToSystemNid.
 */
#include "crypto/sm/objects/sigid_facade.h"

#include <openssl/objects.h>

#include "crypto/sm/objects/sm_nids.h"
#include "crypto/sm/objects/sm_object_bridge.h"
#include "crypto/sm/objects/sm_object_table.h"

namespace smx {
namespace {

// The system's row of the signature table.
constexpr int kSm2Sm3Signature = NID_ChinaSM2withSM3;
constexpr int kSm3Digest = NID_ChinaSM3;
constexpr int kEcPublicKey = NID_X9_62_id_ecPublicKey;

// A system number as the package numbers it; NID_undef for an SM row the
// package has no object for.
int ToPackageNid(int nid) { return IsSmNid(nid) ? PackageNidFromSmNid(nid) : nid; }

}  // namespace

int OBJ_find_sigid_algs(int signid, int* pdig_nid, int* ppkey_nid) {
  if (signid == kSm2Sm3Signature) {
    if (pdig_nid != nullptr) *pdig_nid = kSm3Digest;
    if (ppkey_nid != nullptr) *ppkey_nid = kEcPublicKey;
    return 1;
  }
  const int package_sig = ToPackageNid(signid);
  int dig = NID_undef, pkey = NID_undef;
  // A NID_undef here means an SM row with no package object, such as 929. Returning before any
  // write leaves the outputs untouched on failure.
  if (package_sig == NID_undef || ::OBJ_find_sigid_algs(package_sig, &dig, &pkey) != 1) return 0;
  // Maps the package's numbers back, so its SM3 reads as 922. A package number from 920 to 930
  // becomes NID_undef.
  if (pdig_nid != nullptr) *pdig_nid = ToSystemNid(dig);
  if (ppkey_nid != nullptr) *ppkey_nid = ToSystemNid(pkey);
  return 1;
}

int OBJ_find_sigid_by_algs(int* psignid, int dig_nid, int pkey_nid) {
  if (dig_nid == kSm3Digest && pkey_nid == kEcPublicKey) {
    if (psignid != nullptr) *psignid = kSm2Sm3Signature;
    return 1;
  }
  // Digest 922 with any key other than 408 reaches this point. Its digest is asked as the
  // package's SM3.
  const int dig = ToPackageNid(dig_nid), pkey = ToPackageNid(pkey_nid);
  int sig = NID_undef;
  if (dig == NID_undef || pkey == NID_undef || ::OBJ_find_sigid_by_algs(&sig, dig, pkey) != 1) return 0;
  // The package's 1204 comes back as 924.
  if (psignid != nullptr) *psignid = ToSystemNid(sig);
  return 1;
}

// A null object gives NID_undef without calling the package.
int X509_get_signature_nid(const X509* x) {
  return x == nullptr ? NID_undef : ToSystemNid(::X509_get_signature_nid(x));
}

int X509_REQ_get_signature_nid(const X509_REQ* req) {
  return req == nullptr ? NID_undef : ToSystemNid(::X509_REQ_get_signature_nid(req));
}

int X509_CRL_get_signature_nid(const X509_CRL* crl) {
  return crl == nullptr ? NID_undef : ToSystemNid(::X509_CRL_get_signature_nid(crl));
}

}  // namespace smx
