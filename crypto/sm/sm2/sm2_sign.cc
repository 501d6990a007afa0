// SM2 digital signature (GB/T 32918.2 §6 and §7): signing of a digest e and
// its verification, as the core over a group and as the flat functions.
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstring>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm2/sm2_curve.h"
#include "crypto/sm/sm2/sm2_recommended.h"
#include "crypto/sm/sm2/sm2_retry.h"

namespace smx::sm2 {
namespace {

// 1 <= x <= n - 1.
bool InOneToNMinusOne(const BIGNUM* x, const BIGNUM* n) {
  return !BN_is_negative(x) && !BN_is_zero(x) && BN_cmp(x, n) < 0;
}

// A non-negative number of at most 32 bytes as a 32-byte array.
bool ToArray(const BIGNUM* x, uint8_t out[kNumberLen]) {
  return !BN_is_negative(x) && BN_bn2binpad(x, out, kNumberLen) == static_cast<int>(kNumberLen);
}

// SignWithK on the recommended curve with our arithmetic; d and k are
// already checked.
Attempt SignRecommended(const BIGNUM* e, const BIGNUM* d, const BIGNUM* k, BIGNUM* r, BIGNUM* s) {
  uint8_t e_bytes[kNumberLen], d_bytes[kNumberLen], k_bytes[kNumberLen], r_bytes[kNumberLen],
      s_bytes[kNumberLen];
  if (!ToArray(e, e_bytes) || !ToArray(d, d_bytes) || !ToArray(k, k_bytes)) {
    OPENSSL_cleanse(d_bytes, sizeof(d_bytes));
    OPENSSL_cleanse(k_bytes, sizeof(k_bytes));
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return Attempt::kFail;
  }
  const uint64_t valid = recommended::SignWithK(e_bytes, d_bytes, k_bytes, r_bytes, s_bytes);
  OPENSSL_cleanse(d_bytes, sizeof(d_bytes));
  OPENSSL_cleanse(k_bytes, sizeof(k_bytes));
  if (valid == 0) return Attempt::kRetry;
  if (BN_bin2bn(r_bytes, kNumberLen, r) == nullptr || BN_bin2bn(s_bytes, kNumberLen, s) == nullptr) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return Attempt::kFail;
  }
  return Attempt::kDone;
}

// Verify on the recommended curve with our arithmetic, from step B5 on.
bool VerifyRecommended(const BIGNUM* r, const BIGNUM* s, const BIGNUM* px, const BIGNUM* py,
                       const BIGNUM* e) {
  uint8_t r_bytes[kNumberLen], s_bytes[kNumberLen], x_bytes[kNumberLen], y_bytes[kNumberLen],
      e_bytes[kNumberLen];
  AffinePoint pub;
  if (!ToArray(px, x_bytes) || !ToArray(py, y_bytes) || !AffineFromBytes(&pub, x_bytes, y_bytes)) {
    ERR_raise(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE);
    return false;
  }
  if (!ToArray(r, r_bytes) || !ToArray(s, s_bytes) || !ToArray(e, e_bytes) ||
      !recommended::Verify(e_bytes, r_bytes, s_bytes, pub)) {
    ERR_raise(ERR_LIB_EC, EC_R_BAD_SIGNATURE);
    return false;
  }
  return true;
}

}  // namespace

Attempt SignWithK(const EC_GROUP* group, const BIGNUM* e, const BIGNUM* d, const BIGNUM* k, BIGNUM* r,
                  BIGNUM* s, BN_CTX* ctx) {
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_EC_LIB);
    return Attempt::kFail;
  }
  UniquePtr<BIGNUM> d_plus_1(BN_new());
  UniquePtr<BIGNUM> inv(BN_new());
  UniquePtr<BIGNUM> x1(BN_new());
  UniquePtr<BIGNUM> rr(BN_new());
  UniquePtr<BIGNUM> ss(BN_new());
  UniquePtr<EC_POINT> kg(EC_POINT_new(group));
  if (!d_plus_1 || !inv || !x1 || !rr || !ss || !kg) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_MALLOC_FAILURE);
    return Attempt::kFail;
  }
  // d in 1..n-2: d = n - 1 leaves 1 + d without an inverse modulo n.
  BN_set_flags(d_plus_1.get(), BN_FLG_CONSTTIME);
  if (BN_copy(d_plus_1.get(), d) == nullptr || !BN_add_word(d_plus_1.get(), 1)) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return Attempt::kFail;
  }
  if (BN_is_negative(d) || BN_is_zero(d) || BN_cmp(d_plus_1.get(), n) >= 0) {
    ERR_raise(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
    return Attempt::kFail;
  }
  if (!InOneToNMinusOne(k, n)) {
    ERR_raise(ERR_LIB_EC, EC_R_INVALID_ARGUMENT);
    return Attempt::kFail;
  }
  // A digest of more than 256 bits (only the BIGNUM form can carry one) takes
  // the package's arithmetic like the other curves.
  if (recommended::IsRecommendedGroup(group) && BN_num_bytes(e) <= static_cast<int>(kNumberLen) &&
      !BN_is_negative(e)) {
    return SignRecommended(e, d, k, r, s);
  }

  // A4: (x1, y1) = k*G. With the generator alone the package multiplies with
  // its constant-time ladder.
  if (!EC_POINT_mul(group, kg.get(), k, nullptr, nullptr, ctx) ||
      !EC_POINT_get_affine_coordinates(group, kg.get(), x1.get(), nullptr, ctx)) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_EC_LIB);
    return Attempt::kFail;
  }
  // A5: r = (e + x1) mod n; r = 0 or r + k = n needs another k.
  if (!BN_mod_add(rr.get(), e, x1.get(), n, ctx)) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return Attempt::kFail;
  }
  if (BN_is_zero(rr.get())) return Attempt::kRetry;
  if (!BN_add(x1.get(), rr.get(), k)) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return Attempt::kFail;
  }
  if (BN_cmp(x1.get(), n) == 0) return Attempt::kRetry;

  // A6: s = (1 + d)^-1 * (k - r*d) mod n. The inverse takes the constant-time
  // path because the argument carries BN_FLG_CONSTTIME.
  if (BN_mod_inverse(inv.get(), d_plus_1.get(), n, ctx) == nullptr ||
      !BN_mod_mul(ss.get(), rr.get(), d, n, ctx) || !BN_mod_sub(ss.get(), k, ss.get(), n, ctx) ||
      !BN_mod_mul(ss.get(), ss.get(), inv.get(), n, ctx)) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return Attempt::kFail;
  }
  if (BN_is_zero(ss.get())) return Attempt::kRetry;
  if (BN_copy(r, rr.get()) == nullptr || BN_copy(s, ss.get()) == nullptr) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return Attempt::kFail;
  }
  return Attempt::kDone;
}

bool Sign(const EC_GROUP* group, const BIGNUM* e, const BIGNUM* d, BIGNUM* r, BIGNUM* s, BN_CTX* ctx) {
  const BIGNUM* n = EC_GROUP_get0_order(group);
  UniquePtr<BIGNUM> k(BN_new());
  if (n == nullptr || !k) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_MALLOC_FAILURE);
    return false;
  }
  BN_set_flags(k.get(), BN_FLG_CONSTTIME);
  // A3 to A6, drawing k again until it yields non-zero r and s; with a
  // 256-bit order a second draw is practically never needed.
  return RetryWithFreshK(
      k.get(),
      [n](BIGNUM* fresh) {
        if (DrawK(n, fresh)) return true;
        ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
        return false;
      },
      [&](const BIGNUM* fresh) { return SignWithK(group, e, d, fresh, r, s, ctx); });
}

bool Verify(const EC_GROUP* group, const BIGNUM* r, const BIGNUM* s, const BIGNUM* px, const BIGNUM* py,
            const BIGNUM* e, BN_CTX* ctx) {
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_EC_LIB);
    return false;
  }
  // B1, B2: r and s in 1..n-1.
  if (!InOneToNMinusOne(r, n) || !InOneToNMinusOne(s, n)) {
    ERR_raise(ERR_LIB_EC, EC_R_BAD_SIGNATURE);
    return false;
  }
  if (recommended::IsRecommendedGroup(group) && BN_num_bytes(e) <= static_cast<int>(kNumberLen) &&
      !BN_is_negative(e)) {
    return VerifyRecommended(r, s, px, py, e);
  }
  UniquePtr<BIGNUM> t(BN_new());
  UniquePtr<BIGNUM> x1(BN_new());
  UniquePtr<EC_POINT> pub(EC_POINT_new(group));
  UniquePtr<EC_POINT> sum(EC_POINT_new(group));
  if (!t || !x1 || !pub || !sum) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_MALLOC_FAILURE);
    return false;
  }
  if (!SetPublicPoint(group, px, py, pub.get(), ctx)) {
    ERR_raise(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE);
    return false;
  }
  // B5: t = (r + s) mod n, not 0.
  if (!BN_mod_add(t.get(), r, s, n, ctx)) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return false;
  }
  if (BN_is_zero(t.get())) {
    ERR_raise(ERR_LIB_EC, EC_R_BAD_SIGNATURE);
    return false;
  }
  // B6: (x1, y1) = s*G + t*P in one simultaneous multiplication (all values
  // public). The point at infinity has no affine x and fails here.
  if (!EC_POINT_mul(group, sum.get(), s, pub.get(), t.get(), ctx) ||
      !EC_POINT_get_affine_coordinates(group, sum.get(), x1.get(), nullptr, ctx)) {
    ERR_raise(ERR_LIB_EC, EC_R_BAD_SIGNATURE);
    return false;
  }
  // B7: R = (e + x1) mod n must equal r.
  if (!BN_mod_add(t.get(), e, x1.get(), n, ctx)) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return false;
  }
  if (BN_cmp(t.get(), r) != 0) {
    ERR_raise(ERR_LIB_EC, EC_R_BAD_SIGNATURE);
    return false;
  }
  return true;
}

}  // namespace smx::sm2

namespace {

using smx::UniquePtr;
using smx::sm2::Attempt;
using smx::sm2::CurveGroup;

// Runs `op(group, ctx)` on the cached group of an SM2 curve with a new
// BN_CTX; an unknown curve or a failed allocation is raised and fails.
template <typename Op>
bool OnSm2Curve(int curve_nid, Op op) {
  const CurveGroup curve = CurveGroup::Sm2(curve_nid);
  if (!curve) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_PASSED_NULL_PARAMETER);
    return false;
  }
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  if (!ctx) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_MALLOC_FAILURE);
    return false;
  }
  return op(curve.get(), ctx.get());
}

// Both flat forms share it: the result in r and s, which the caller owns.
bool SignOnCurve(const BIGNUM* e, const BIGNUM* d, int curve_nid, BIGNUM* r, BIGNUM* s) {
  return OnSm2Curve(
      curve_nid, [&](const EC_GROUP* group, BN_CTX* ctx) { return smx::sm2::Sign(group, e, d, r, s, ctx); });
}

bool VerifyOnCurve(const BIGNUM* r, const BIGNUM* s, const BIGNUM* px, const BIGNUM* py, const BIGNUM* e,
                   int curve_nid) {
  return OnSm2Curve(curve_nid, [&](const EC_GROUP* group, BN_CTX* ctx) {
    return smx::sm2::Verify(group, r, s, px, py, e, ctx);
  });
}

// Signing on curve 920 with our arithmetic straight from 32-byte arrays: no
// numbers, group or BN_CTX of the package (GB/T 32918.2 §6.1 A3 to A7).
// Writes r and s on success only; failures are raised.
bool SignRecommendedArrays(const uint8_t e[32], const uint8_t d[32], uint8_t out_r[32], uint8_t out_s[32]) {
  namespace recommended = smx::sm2::recommended;
  if (!recommended::InOneToNMinusTwo(d)) {
    ERR_raise(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
    return false;
  }
  uint8_t k[32];
  uint8_t r[32];
  uint8_t s[32];
  const bool ok = smx::sm2::RetryWithFreshK(
      k,
      [](uint8_t* fresh) {
        if (recommended::DrawScalar(fresh)) return true;
        ERR_raise(ERR_LIB_ECDSA, ERR_R_RAND_LIB);
        return false;
      },
      [&](const uint8_t* fresh) {
        // Another k when this one gives r = 0, r + k = n or s = 0.
        return recommended::SignWithK(e, d, fresh, r, s) != 0 ? Attempt::kDone : Attempt::kRetry;
      });
  OPENSSL_cleanse(k, sizeof(k));
  if (!ok) return false;
  std::memcpy(out_r, r, sizeof(r));
  std::memcpy(out_s, s, sizeof(s));
  return true;
}

// _SM2_sign on curve 920 for a digest of at most 256 bits. d reaches the
// array form through the fixed-width conversion: a number's length is no
// more public than its value.
bool SignRecommendedNumbers(const BIGNUM* e, const BIGNUM* d, BIGNUM* r, BIGNUM* s) {
  uint8_t e_bytes[32], d_bytes[32], r_bytes[32], s_bytes[32];
  if (BN_bn2binpad(e, e_bytes, sizeof(e_bytes)) != static_cast<int>(sizeof(e_bytes))) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return false;
  }
  if (!smx::sm2::NumberToFixedBytes(d, d_bytes)) {
    ERR_raise(ERR_LIB_EC, EC_R_INVALID_PRIVATE_KEY);
    return false;
  }
  const bool ok = SignRecommendedArrays(e_bytes, d_bytes, r_bytes, s_bytes);
  OPENSSL_cleanse(d_bytes, sizeof(d_bytes));
  if (!ok) return false;
  if (BN_bin2bn(r_bytes, sizeof(r_bytes), r) == nullptr ||
      BN_bin2bn(s_bytes, sizeof(s_bytes), s) == nullptr) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_BN_LIB);
    return false;
  }
  return true;
}

}  // namespace

extern "C" {

ECDSA_SIG* _SM2_sign(const BIGNUM* e, const BIGNUM* d, int curveNid) {
  if (e == nullptr || d == nullptr) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_PASSED_NULL_PARAMETER);
    return nullptr;
  }
  UniquePtr<BIGNUM> r(BN_new());
  UniquePtr<BIGNUM> s(BN_new());
  UniquePtr<ECDSA_SIG> sig(ECDSA_SIG_new());
  if (!r || !s || !sig) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_MALLOC_FAILURE);
    return nullptr;
  }
  // A digest of more than 256 bits (only this form can carry one) takes the
  // package's arithmetic like the example curve.
  const bool recommended_curve = curveNid == smx::sm2::kRecommendedCurve && !BN_is_negative(e) &&
                                 BN_num_bytes(e) <= static_cast<int>(smx::sm2::kNumberLen);
  if (recommended_curve ? !SignRecommendedNumbers(e, d, r.get(), s.get())
                        : !SignOnCurve(e, d, curveNid, r.get(), s.get())) {
    return nullptr;
  }
  if (!ECDSA_SIG_set0(sig.get(), r.get(), s.get())) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_ECDSA_LIB);
    return nullptr;
  }
  // The signature owns r and s now.
  (void)r.release();
  (void)s.release();
  return sig.release();
}

int _SM2_verify(const ECDSA_SIG* sig, const BIGNUM* Px, const BIGNUM* Py, const BIGNUM* e, int curveNid) {
  const BIGNUM* r = sig != nullptr ? ECDSA_SIG_get0_r(sig) : nullptr;
  const BIGNUM* s = sig != nullptr ? ECDSA_SIG_get0_s(sig) : nullptr;
  if (r == nullptr || s == nullptr || Px == nullptr || Py == nullptr || e == nullptr) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_PASSED_NULL_PARAMETER);
    return 0;
  }
  return VerifyOnCurve(r, s, Px, Py, e, curveNid) ? 1 : 0;
}

int _SM2_sign_ex(const unsigned char e[32], const unsigned char d[32], unsigned char r[32],
                 unsigned char s[32]) {
  if (e == nullptr || d == nullptr || r == nullptr || s == nullptr) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_PASSED_NULL_PARAMETER);
    return 0;
  }
  return SignRecommendedArrays(e, d, r, s) ? 1 : 0;
}

int _SM2_verify_ex(const unsigned char r[32], const unsigned char s[32], const unsigned char Px[32],
                   const unsigned char Py[32], const unsigned char e[32]) {
  if (r == nullptr || s == nullptr || Px == nullptr || Py == nullptr || e == nullptr) {
    ERR_raise(ERR_LIB_ECDSA, ERR_R_PASSED_NULL_PARAMETER);
    return 0;
  }
  // Curve 920 on our arithmetic straight from the arrays, with the checks in
  // the order of the general path: r and s first (B1, B2), then the point.
  namespace recommended = smx::sm2::recommended;
  if (!recommended::InOneToNMinusOne(r) || !recommended::InOneToNMinusOne(s)) {
    ERR_raise(ERR_LIB_EC, EC_R_BAD_SIGNATURE);
    return 0;
  }
  smx::sm2::AffinePoint pub;
  if (!smx::sm2::AffineFromBytes(&pub, Px, Py)) {
    ERR_raise(ERR_LIB_EC, EC_R_POINT_IS_NOT_ON_CURVE);
    return 0;
  }
  if (!recommended::Verify(e, r, s, pub)) {
    ERR_raise(ERR_LIB_EC, EC_R_BAD_SIGNATURE);
    return 0;
  }
  return 1;
}

}  // extern "C"
