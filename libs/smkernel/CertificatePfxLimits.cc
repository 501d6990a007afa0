// Iteration counts of a PKCS#12 file, checked before any of them is used.
//
// The MAC key (RFC 7292 §B, PKCS#12 KDF) and every password-based
// encryption (RFC 8018 §6.2 PBES2 with PBKDF2, §6.1 PBES1, RFC 7292 §C)
// cost as much work as the file's own iteration count asks for. The file is
// untrusted until its MAC verifies, and computing that MAC already obeys the
// file: a count of 2^31 - 1 keeps one call busy for minutes. So every count
// the file shows is compared with a bound first, read from the decoded
// structure, and nothing is derived from a count above it.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificateInternal.h"
#include "libs/smkernel/ErrorQueueMark.h"
#include "libs/smkernel/SMPkcs12.h"

namespace smkernel {
namespace {

// Safe contents nested deeper than this are refused: real files nest none.
constexpr int kMaxSafeDepth = 4;

struct SafeStackDeleter {
  void operator()(STACK_OF(PKCS7) * safes) const { sk_PKCS7_pop_free(safes, ::PKCS7_free); }
};
struct BagStackDeleter {
  void operator()(STACK_OF(PKCS12_SAFEBAG) * bags) const {
    sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
  }
};
using SafeStack = std::unique_ptr<STACK_OF(PKCS7), SafeStackDeleter>;
using BagStack = std::unique_ptr<STACK_OF(PKCS12_SAFEBAG), BagStackDeleter>;

template <typename T>
smx::UniquePtr<T> Unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
  return smx::UniquePtr<T>(static_cast<T*>(ASN1_TYPE_unpack_sequence(item, parameter)));
}

// Whether an INTEGER iteration count lies in 1..bound. An absent count is
// the default of 1 (RFC 7292 §4: MacData's iterations DEFAULT 1).
bool CountWithin(const ASN1_INTEGER* count) {
  if (count == nullptr) return true;
  int64_t value = 0;
  if (ASN1_INTEGER_get_int64(&value, count) != 1) return false;
  return value >= 1 && value <= kMaxPkcs12Iterations;
}

// The iteration count of a password-based encryption algorithm within the
// bound. PBES2 with PBKDF2 and the PBES1 / PKCS#12 schemes carry one; an
// algorithm without one (PBES2 with scrypt, whose work the package caps by
// memory, or an algorithm the package does not know and will refuse) passes.
bool PbeWithin(const X509_ALGOR* alg) {
  if (alg == nullptr) return true;
  const int nid = OBJ_obj2nid(alg->algorithm);
  const ASN1_TYPE* parameter = alg->parameter;
  if (nid == NID_pbes2) {
    const smx::UniquePtr<PBE2PARAM> pbe2 = Unpack<PBE2PARAM>(ASN1_ITEM_rptr(PBE2PARAM), parameter);
    if (pbe2 == nullptr || pbe2->keyfunc == nullptr) return false;
    if (OBJ_obj2nid(pbe2->keyfunc->algorithm) != NID_id_pbkdf2) return true;
    const smx::UniquePtr<PBKDF2PARAM> kdf =
        Unpack<PBKDF2PARAM>(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter);
    return kdf != nullptr && CountWithin(kdf->iter);
  }
  if (EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr) != 1) return true;
  const smx::UniquePtr<PBEPARAM> pbe = Unpack<PBEPARAM>(ASN1_ITEM_rptr(PBEPARAM), parameter);
  return pbe != nullptr && CountWithin(pbe->iter);
}

// The counts of the shrouded key bags among `bags`, nested safe contents
// included.
bool BagsWithin(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
  if (depth > kMaxSafeDepth) return false;
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* alg = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
        if (!PbeWithin(alg)) return false;
        break;
      }
      case NID_safeContentsBag:
        if (!BagsWithin(PKCS12_SAFEBAG_get0_safes(bag), depth + 1)) return false;
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace

PfxCounts CheckPfxCountsBeforeMac(const PKCS12* p12) {
  const ErrorQueueMark errors_dropped;
  const ASN1_INTEGER* mac_iter = nullptr;
  if (PKCS12_mac_present(p12) == 1) {
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &mac_iter, p12);
    if (!CountWithin(mac_iter)) return PfxCounts::kMacOverBound;
  }
  const SafeStack safes(smx::PKCS12_unpack_authsafes(p12));
  // Content the package cannot unpack fails its parse later; no count of it
  // will have been used.
  if (safes == nullptr) return PfxCounts::kWithin;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    const int type = OBJ_obj2nid(safe->type);
    if (type == NID_pkcs7_data) {
      const BagStack bags(PKCS12_unpack_p7data(safe));
      if (bags != nullptr && !BagsWithin(bags.get(), 0)) return PfxCounts::kBagOverBound;
    } else if (type == NID_pkcs7_encrypted && safe->d.encrypted != nullptr &&
               safe->d.encrypted->enc_data != nullptr) {
      if (!PbeWithin(safe->d.encrypted->enc_data->algorithm)) return PfxCounts::kBagOverBound;
    }
  }
  return PfxCounts::kWithin;
}

PfxCounts CheckPfxCountsAfterMac(const PKCS12* p12, const char* password) {
  const ErrorQueueMark errors_dropped;
  const SafeStack safes(smx::PKCS12_unpack_authsafes(p12));
  if (safes == nullptr) return PfxCounts::kWithin;
  for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
    PKCS7* safe = sk_PKCS7_value(safes.get(), i);
    if (OBJ_obj2nid(safe->type) != NID_pkcs7_encrypted) continue;
    // The safe's own count was checked before the MAC.
    const BagStack bags(PKCS12_unpack_p7encdata(safe, password, -1));
    if (bags != nullptr && !BagsWithin(bags.get(), 0)) return PfxCounts::kBagOverBound;
  }
  return PfxCounts::kWithin;
}

}  // namespace smkernel
