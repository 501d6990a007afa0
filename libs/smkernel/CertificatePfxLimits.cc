// The work of a PKCS#12 file's derivations (CertificatePfx.h), read from the
// decoded parameters and charged before any derivation obeys them.
#include <openssl/asn1.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs12.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <cstdint>
#include <optional>

#include "crypto/sm/common/unique_ptr.h"
#include "libs/smkernel/CertificatePfx.h"
#include "libs/smkernel/ErrorQueueMark.h"

namespace smkernel {
namespace {

// Safe contents nested deeper than this are refused: real files nest none.
constexpr int kMaxSafeDepth = 4;

template <typename T>
smx::UniquePtr<T> Unpack(const ASN1_ITEM* item, const ASN1_TYPE* parameter) {
  return smx::UniquePtr<T>(static_cast<T*>(ASN1_TYPE_unpack_sequence(item, parameter)));
}

// An iteration count in 1..kMaxPkcs12Iterations; nothing for any other. An
// absent count is the default of 1 (RFC 7292 §4: MacData's iterations
// DEFAULT 1).
std::optional<int64_t> CountWithin(const ASN1_INTEGER* count) {
  if (count == nullptr) return 1;
  int64_t value = 0;
  if (ASN1_INTEGER_get_int64(&value, count) != 1) return std::nullopt;
  if (value < 1 || value > kMaxPkcs12Iterations) return std::nullopt;
  return value;
}

// A positive INTEGER no larger than kMaxPfxWork; nothing for any other.
std::optional<int64_t> ScryptFactor(const ASN1_INTEGER* value) {
  uint64_t v = 0;
  if (value == nullptr || ASN1_INTEGER_get_uint64(&v, value) != 1) return std::nullopt;
  if (v < 1 || v > static_cast<uint64_t>(kMaxPfxWork)) return std::nullopt;
  return static_cast<int64_t>(v);
}

// The charge of scrypt's N·r·p (RFC 8018 §A.2 with RFC 7914 §7's
// scrypt-params), or more than the budget when any factor or the product
// passes it (no product is formed that could overflow).
int64_t ScryptCharge(const ASN1_TYPE* parameter) {
  constexpr int64_t kOver = kMaxPfxWork + 1;
  const smx::UniquePtr<SCRYPT_PARAMS> params =
      Unpack<SCRYPT_PARAMS>(ASN1_ITEM_rptr(SCRYPT_PARAMS), parameter);
  if (params == nullptr) return 0;  // the package refuses it before deriving anything
  const std::optional<int64_t> n = ScryptFactor(params->costParameter);
  const std::optional<int64_t> r = ScryptFactor(params->blockSize);
  const std::optional<int64_t> p = ScryptFactor(params->parallelizationParameter);
  if (!n || !r || !p) return kOver;
  // Each factor is at most 4·10^6, so a product of two fits; the third is
  // multiplied only while the result stays within the budget.
  const int64_t nr = *n * *r;
  if (nr > kMaxPfxWork || *p > kMaxPfxWork / nr) return kOver;
  const int64_t units = nr * *p;
  return (units * kScryptUnitCharge + kScryptUnitDivisor - 1) / kScryptUnitDivisor;
}

// The work of one password-based encryption algorithm, or nothing when its
// count is above the bound. PBES2 with PBKDF2 and the PBES1 / PKCS#12
// schemes carry a count, PBES2 with scrypt its N, r and p; an algorithm the
// package does not know derives nothing (it is refused) and costs nothing.
std::optional<int64_t> PbeWork(const X509_ALGOR* alg) {
  if (alg == nullptr) return 0;
  const int nid = OBJ_obj2nid(alg->algorithm);
  const ASN1_TYPE* parameter = alg->parameter;
  if (nid == NID_pbes2) {
    const smx::UniquePtr<PBE2PARAM> pbe2 = Unpack<PBE2PARAM>(ASN1_ITEM_rptr(PBE2PARAM), parameter);
    if (pbe2 == nullptr || pbe2->keyfunc == nullptr) return std::nullopt;
    switch (OBJ_obj2nid(pbe2->keyfunc->algorithm)) {
      case NID_id_pbkdf2: {
        const smx::UniquePtr<PBKDF2PARAM> kdf =
            Unpack<PBKDF2PARAM>(ASN1_ITEM_rptr(PBKDF2PARAM), pbe2->keyfunc->parameter);
        if (kdf == nullptr) return std::nullopt;
        return CountWithin(kdf->iter);
      }
      case NID_id_scrypt:
        return ScryptCharge(pbe2->keyfunc->parameter);
      default:
        return 0;
    }
  }
  if (EVP_PBE_find(EVP_PBE_TYPE_OUTER, nid, nullptr, nullptr, nullptr) != 1) return 0;
  const smx::UniquePtr<PBEPARAM> pbe = Unpack<PBEPARAM>(ASN1_ITEM_rptr(PBEPARAM), parameter);
  if (pbe == nullptr) return std::nullopt;
  return CountWithin(pbe->iter);
}

// Charges one encryption.
PfxRead ChargePbe(const X509_ALGOR* alg, PfxWorkBudget* budget) {
  const std::optional<int64_t> work = PbeWork(alg);
  if (!work) return PfxRead::kPbeOverBound;
  return budget->Charge(*work) ? PfxRead::kOk : PfxRead::kOverBudget;
}

PfxRead ChargeBags(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth, PfxWorkBudget* budget) {
  if (depth > kMaxSafeDepth) return PfxRead::kPbeOverBound;
  for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
    const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
    PfxRead read = PfxRead::kOk;
    switch (PKCS12_SAFEBAG_get_nid(bag)) {
      case NID_pkcs8ShroudedKeyBag: {
        const X509_ALGOR* alg = nullptr;
        X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
        read = ChargePbe(alg, budget);
        break;
      }
      case NID_safeContentsBag:
        read = ChargeBags(PKCS12_SAFEBAG_get0_safes(bag), depth + 1, budget);
        break;
      default:
        break;
    }
    if (read != PfxRead::kOk) return read;
  }
  return PfxRead::kOk;
}

}  // namespace

bool PfxWorkBudget::Charge(int64_t units) {
  if (units < 0 || units > kMaxPfxWork - spent_) return false;
  spent_ += units;
  return true;
}

PfxRead ChargeMac(const PKCS12* p12, PfxWorkBudget* budget) {
  if (PKCS12_mac_present(p12) != 1) return PfxRead::kOk;
  const ASN1_INTEGER* mac_iter = nullptr;
  PKCS12_get0_mac(nullptr, nullptr, nullptr, &mac_iter, p12);
  const std::optional<int64_t> mac_work = CountWithin(mac_iter);
  if (!mac_work) return PfxRead::kMacOverBound;
  return budget->Charge(*mac_work) ? PfxRead::kOk : PfxRead::kOverBudget;
}

PfxRead ChargeEncryptedSafe(const PKCS7* safe, PfxWorkBudget* budget) {
  if (OBJ_obj2nid(safe->type) != NID_pkcs7_encrypted || safe->d.encrypted == nullptr ||
      safe->d.encrypted->enc_data == nullptr) {
    return PfxRead::kOk;
  }
  const ErrorQueueMark errors_dropped;
  return ChargePbe(safe->d.encrypted->enc_data->algorithm, budget);
}

PfxRead ChargeKeyBags(const STACK_OF(PKCS12_SAFEBAG) * bags, PfxWorkBudget* budget) {
  const ErrorQueueMark errors_dropped;
  return ChargeBags(bags, 0, budget);
}

}  // namespace smkernel
