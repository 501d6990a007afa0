// SM2 key exchange (GB/T 32918.3 §6.1): the step functions, one side's
// computation, and Z for either SM2 curve.
#include "crypto/sm/sm2/sm2_kep.h"

#include <openssl/crypto.h>
#include <openssl/err.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/kdf/sm2_kdf.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm2/sm2_curve.h"
#include "crypto/sm/sm2/sm2_kep_core.h"
#include "crypto/sm/sm2/sm2_point.h"
#include "crypto/sm/sm2/sm2_recommended.h"

namespace smx::sm2 {
namespace {

// 1 <= x <= n - 1.
bool InOneToNMinusOne(const BIGNUM* x, const BIGNUM* n) {
  return !BN_is_negative(x) && !BN_is_zero(x) && BN_cmp(x, n) < 0;
}

// A8: K = KDF(xV || yV || ZA || ZB, klen). `write_v` writes xV || yV,
// 2 * kNumberLen bytes, into the KDF's input and says whether it could; the
// KDF writes `key` only when it succeeds. Running out of memory for the
// input is a failure like any other: C functions call this.
template <typename WriteV>
KepStatus KepDeriveKey(WriteV write_v, std::span<const uint8_t, 32> za, std::span<const uint8_t, 32> zb,
                       int klen, uint8_t* key) {
  try {
    SecretBuffer input(4 * kNumberLen);
    uint8_t* at = input.data();
    const KepStatus status = write_v(at);
    if (status != KepStatus::kOk) return status;
    std::copy(za.begin(), za.end(), at + 2 * kNumberLen);
    std::copy(zb.begin(), zb.end(), at + 3 * kNumberLen);
    if (!_SM2_KDF(at, 4 * kNumberLen, klen, key)) return KepStatus::kFail;
  } catch (const std::bad_alloc&) {
    return KepStatus::kFail;
  }
  return KepStatus::kOk;
}

// x_dash needs only the low bits of x1, which is public.
KepStatus KepSharedKeyRecommendedNumbers(const BIGNUM* x1, const BIGNUM* r, const BIGNUM* d,
                                         std::span<const uint8_t, 32> za, const BIGNUM* x2, const BIGNUM* y2,
                                         const BIGNUM* xb, const BIGNUM* yb, std::span<const uint8_t, 32> zb,
                                         int klen, uint8_t* key) {
  uint8_t x1_bytes[kNumberLen], r_bytes[kNumberLen], d_bytes[kNumberLen];
  uint8_t x2_bytes[kNumberLen], y2_bytes[kNumberLen], xb_bytes[kNumberLen], yb_bytes[kNumberLen];
  KepStatus status = KepStatus::kBadPrivateKey;
  if (NumberToFixedBytes(r, r_bytes) && NumberToFixedBytes(d, d_bytes)) {
    NumberLowBytes(x1, x1_bytes);
    // A coordinate of 2^256 or more is no point of the curve.
    status = NumberToFixedBytes(x2, x2_bytes) && NumberToFixedBytes(y2, y2_bytes) &&
                     NumberToFixedBytes(xb, xb_bytes) && NumberToFixedBytes(yb, yb_bytes)
                 ? KepSharedKeyRecommended(x1_bytes, r_bytes, d_bytes, za, x2_bytes, y2_bytes, xb_bytes,
                                           yb_bytes, zb, klen, key)
                 : KepStatus::kBadPeerKey;
  }
  OPENSSL_cleanse(r_bytes, sizeof(r_bytes));
  OPENSSL_cleanse(d_bytes, sizeof(d_bytes));
  return status;
}

}  // namespace

bool KepXDash(const BIGNUM* x, int w, BIGNUM* x_dash) {
  if (BN_is_negative(x) || w < 0 || w > kKepMaxW) return false;
  UniquePtr<BIGNUM> out(BN_dup(x));
  if (!out) return false;
  // BN_mask_bits fails on a number that is already shorter than w bits.
  if (BN_num_bits(out.get()) > w && !BN_mask_bits(out.get(), w)) return false;
  // The masked value is below 2^w, so setting bit w adds 2^w.
  return BN_set_bit(out.get(), w) && BN_copy(x_dash, out.get()) != nullptr;
}

bool KepT(const BIGNUM* d, const BIGNUM* x_dash, const BIGNUM* r, const BIGNUM* n, BIGNUM* t, BN_CTX* ctx) {
  if (BN_is_negative(d) || BN_is_negative(x_dash) || BN_is_negative(r) || BN_is_negative(n) ||
      BN_is_zero(n)) {
    return false;
  }
  UniquePtr<BIGNUM> product(BN_new());
  UniquePtr<BIGNUM> sum(BN_new());
  if (!product || !sum) return false;
  // d and r are private keys: the package's division takes its fixed-length
  // path for both operations.
  BN_set_flags(product.get(), BN_FLG_CONSTTIME);
  BN_set_flags(sum.get(), BN_FLG_CONSTTIME);
  return BN_mod_mul(product.get(), x_dash, r, n, ctx) && BN_mod_add(sum.get(), d, product.get(), n, ctx) &&
         BN_copy(t, sum.get()) != nullptr;
}

KepStatus KepPointV(const EC_GROUP* group, const BIGNUM* xp, const BIGNUM* yp, const BIGNUM* xr,
                    const BIGNUM* yr, const BIGNUM* h, const BIGNUM* t, const BIGNUM* x_dash_peer, BIGNUM* xv,
                    BIGNUM* yv, BN_CTX* ctx) {
  if (BN_is_negative(h) || BN_is_negative(t) || BN_is_negative(x_dash_peer)) return KepStatus::kFail;
  UniquePtr<EC_POINT> p(EC_POINT_new(group));
  UniquePtr<EC_POINT> r(EC_POINT_new(group));
  UniquePtr<EC_POINT> q(EC_POINT_new(group));
  UniquePtr<EC_POINT> v(EC_POINT_new(group));
  UniquePtr<BIGNUM> scalar(BN_new());
  UniquePtr<BIGNUM> x(BN_new());
  UniquePtr<BIGNUM> y(BN_new());
  if (!p || !r || !q || !v || !scalar || !x || !y) return KepStatus::kFail;
  // Both of the peer's points must be points of the curve: a point of
  // another curve, or of a small subgroup, would make V reveal t. Affine
  // coordinates on the curve never name the point at infinity.
  if (!SetPublicPoint(group, xp, yp, p.get(), ctx) || !SetPublicPoint(group, xr, yr, r.get(), ctx)) {
    return KepStatus::kBadPeerKey;
  }
  // Q = P + x_dash * R from public values only.
  if (!EC_POINT_mul(group, q.get(), nullptr, r.get(), x_dash_peer, ctx) ||
      !EC_POINT_add(group, q.get(), p.get(), q.get(), ctx)) {
    return KepStatus::kFail;
  }
  if (EC_POINT_is_at_infinity(group, q.get())) return KepStatus::kAtInfinity;
  // V = (h * t) * Q. One point and no generator term: the package multiplies
  // with its constant-time ladder.
  BN_set_flags(scalar.get(), BN_FLG_CONSTTIME);
  if (!BN_mul(scalar.get(), h, t, ctx) ||
      !EC_POINT_mul(group, v.get(), nullptr, q.get(), scalar.get(), ctx)) {
    return KepStatus::kFail;
  }
  if (EC_POINT_is_at_infinity(group, v.get())) return KepStatus::kAtInfinity;
  if (!EC_POINT_get_affine_coordinates(group, v.get(), x.get(), y.get(), ctx) ||
      BN_copy(xv, x.get()) == nullptr || BN_copy(yv, y.get()) == nullptr) {
    return KepStatus::kFail;
  }
  return KepStatus::kOk;
}

KepStatus KepSharedKey(const EC_GROUP* group, const BIGNUM* x1, const BIGNUM* r, const BIGNUM* d,
                       std::span<const uint8_t, 32> za, const BIGNUM* x2, const BIGNUM* y2, const BIGNUM* xb,
                       const BIGNUM* yb, std::span<const uint8_t, 32> zb, int klen, uint8_t* key,
                       BN_CTX* ctx) {
  // Fewer than 8 bits would give a key of no bytes.
  if (klen < 8) return KepStatus::kBadLength;
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr) return KepStatus::kFail;
  const bool recommended_curve = recommended::IsRecommendedGroup(group);
  // On the recommended curve r and d are checked on their arrays, in
  // constant time.
  if (!recommended_curve && (!InOneToNMinusOne(r, n) || !InOneToNMinusOne(d, n))) {
    return KepStatus::kBadPrivateKey;
  }
  if (BN_is_negative(x1)) return KepStatus::kFail;
  // A negative coordinate is no point of the curve.
  if (BN_is_negative(x2)) return KepStatus::kBadPeerKey;
  if (recommended_curve) return KepSharedKeyRecommendedNumbers(x1, r, d, za, x2, y2, xb, yb, zb, klen, key);

  UniquePtr<BIGNUM> x1_dash(BN_new());
  UniquePtr<BIGNUM> x2_dash(BN_new());
  UniquePtr<BIGNUM> t(BN_new());
  UniquePtr<BIGNUM> xv(BN_new());
  UniquePtr<BIGNUM> yv(BN_new());
  if (!x1_dash || !x2_dash || !t || !xv || !yv) return KepStatus::kFail;
  BN_set_flags(t.get(), BN_FLG_CONSTTIME);
  // A4, A5: x1_dash = 2^w + (x1 AND (2^w - 1)), t = (d + x1_dash * r) mod n.
  if (!KepXDash(x1, kKepW, x1_dash.get()) || !KepT(d, x1_dash.get(), r, n, t.get(), ctx)) {
    return KepStatus::kFail;
  }
  // A6, A7: the peer's points are checked, x2_dash = 2^w + (x2 AND (2^w -
  // 1)), V = (h * t) * (PB + x2_dash * RB) with h = 1 on both SM2 curves.
  if (!KepXDash(x2, kKepW, x2_dash.get())) return KepStatus::kFail;
  const KepStatus status =
      KepPointV(group, xb, yb, x2, y2, BN_value_one(), t.get(), x2_dash.get(), xv.get(), yv.get(), ctx);
  if (status != KepStatus::kOk) return status;

  // A8: K = KDF(xV || yV || ZA || ZB, klen).
  return KepDeriveKey(
      [&](uint8_t* at) {
        return BN_bn2binpad(xv.get(), at, kNumberLen) == static_cast<int>(kNumberLen) &&
                       BN_bn2binpad(yv.get(), at + kNumberLen, kNumberLen) == static_cast<int>(kNumberLen)
                   ? KepStatus::kOk
                   : KepStatus::kFail;
      },
      za, zb, klen, key);
}

KepStatus KepSharedKeyRecommended(const uint8_t x1[32], const uint8_t r[32], const uint8_t d[32],
                                  std::span<const uint8_t, 32> za, const uint8_t x2[32], const uint8_t y2[32],
                                  const uint8_t xb[32], const uint8_t yb[32], std::span<const uint8_t, 32> zb,
                                  int klen, uint8_t* key) {
  if (klen < 8) return KepStatus::kBadLength;
  if (!recommended::InOneToNMinusOne(r) || !recommended::InOneToNMinusOne(d))
    return KepStatus::kBadPrivateKey;
  // A6: both of the peer's points must be points of the curve: a point of
  // another curve would make V reveal t.
  AffinePoint peer_long;
  AffinePoint peer_temp;
  if (!AffineFromBytes(&peer_long, xb, yb) || !AffineFromBytes(&peer_temp, x2, y2)) {
    return KepStatus::kBadPeerKey;
  }
  // A4 to A8: V, then K = KDF(xV || yV || ZA || ZB, klen).
  return KepDeriveKey(
      [&](uint8_t* at) {
        return recommended::KeyExchangePoint(x1, r, d, x2, peer_long, peer_temp, at, at + kNumberLen)
                   ? KepStatus::kOk
                   : KepStatus::kAtInfinity;
      },
      za, zb, klen, key);
}

}  // namespace smx::sm2

namespace {

using smx::UniquePtr;
using smx::sm2::CurveGroup;
using smx::sm2::KepStatus;
using smx::sm2::kNumberLen;

// Restores the error queue to its state at construction: the flat functions
// report by result only.
class ErrorQueueMark {
 public:
  ErrorQueueMark() { ERR_set_mark(); }
  ~ErrorQueueMark() { ERR_pop_to_mark(); }
  ErrorQueueMark(const ErrorQueueMark&) = delete;
  ErrorQueueMark& operator=(const ErrorQueueMark&) = delete;
};

// A number read from a 32-byte big-endian array; null on failure.
UniquePtr<BIGNUM> FromArray(const unsigned char bytes[32]) {
  UniquePtr<BIGNUM> bn(BN_new());
  if (!bn || !_SM2_Bytes2BN(bytes, kNumberLen, bn.get())) return nullptr;
  return bn;
}

// Z of (id, px, py) with the a, b, Gx and Gy of SM2 curve `curve_nid`, taken
// from the system's curve table (built from the published constants).
bool ZOnCurve(int curve_nid, const unsigned char* id, unsigned int id_len, const unsigned char px[32],
              const unsigned char py[32], unsigned char z[32]) {
  const CurveGroup curve = CurveGroup::Sm2(curve_nid);
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  UniquePtr<BIGNUM> a(BN_new());
  UniquePtr<BIGNUM> b(BN_new());
  UniquePtr<BIGNUM> gx(BN_new());
  UniquePtr<BIGNUM> gy(BN_new());
  if (!curve || !ctx || !a || !b || !gx || !gy) return false;
  const EC_POINT* g = EC_GROUP_get0_generator(curve.get());
  unsigned char params[4][kNumberLen];
  if (g == nullptr || !EC_GROUP_get_curve(curve.get(), nullptr, a.get(), b.get(), ctx.get()) ||
      !EC_POINT_get_affine_coordinates(curve.get(), g, gx.get(), gy.get(), ctx.get()) ||
      !_SM2_GetBNBytes(a.get(), params[0]) || !_SM2_GetBNBytes(b.get(), params[1]) ||
      !_SM2_GetBNBytes(gx.get(), params[2]) || !_SM2_GetBNBytes(gy.get(), params[3])) {
    return false;
  }
  smx::sm2::ZValue({id, id_len}, params[0], params[1], params[2], params[3], px, py, z);
  return true;
}

}  // namespace

extern "C" {

int _SM2_generate_temp_keypair(BIGNUM* r, BIGNUM* x, BIGNUM* y, int curveNid) {
  if (r == nullptr || x == nullptr || y == nullptr) return 0;
  const ErrorQueueMark mark;
  const CurveGroup curve = CurveGroup::Named(curveNid);
  if (!curve) return 0;
  const BIGNUM* n = EC_GROUP_get0_order(curve.get());
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  UniquePtr<BIGNUM> key(BN_new());
  UniquePtr<BIGNUM> px(BN_new());
  UniquePtr<BIGNUM> py(BN_new());
  UniquePtr<EC_POINT> point(EC_POINT_new(curve.get()));
  if (n == nullptr || !ctx || !key || !px || !py || !point) return 0;
  BN_set_flags(key.get(), BN_FLG_CONSTTIME);
  // r uniform in 0..n-1, drawn again while 0 (GB/T 32918.3 §6.1 A1).
  do {
    if (!BN_priv_rand_range(key.get(), n)) return 0;
  } while (BN_is_zero(key.get()));
  if (!EC_POINT_mul(curve.get(), point.get(), key.get(), nullptr, nullptr, ctx.get()) ||
      !EC_POINT_get_affine_coordinates(curve.get(), point.get(), px.get(), py.get(), ctx.get())) {
    return 0;
  }
  return BN_copy(r, key.get()) != nullptr && BN_copy(x, px.get()) != nullptr &&
                 BN_copy(y, py.get()) != nullptr
             ? 1
             : 0;
}

int _SM2_BNBitAND(BIGNUM* out, const BIGNUM* a, const BIGNUM* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return 0;
  const ErrorQueueMark mark;
  // Bit by bit: the operands are public coordinates, and the result goes to
  // a new number first so that `out` may be `a` or `b`.
  UniquePtr<BIGNUM> result(BN_new());
  if (!result) return 0;
  BN_zero(result.get());
  const int num_bits = std::min(BN_num_bits(a), BN_num_bits(b));
  for (int i = 0; i < num_bits; ++i) {
    if (BN_is_bit_set(a, i) && BN_is_bit_set(b, i) && !BN_set_bit(result.get(), i)) return 0;
  }
  return BN_copy(out, result.get()) != nullptr ? 1 : 0;
}

int _SM2_log2n(const BIGNUM* n, int* w) {
  if (w == nullptr) return 0;
  *w = 1;
  if (n == nullptr || BN_is_negative(n) || BN_is_zero(n) || BN_is_one(n)) return 0;
  // 2^k >= n exactly when k >= bits(n - 1).
  UniquePtr<BIGNUM> n_minus_1(BN_dup(n));
  if (!n_minus_1 || !BN_sub_word(n_minus_1.get(), 1)) return 0;
  *w = BN_num_bits(n_minus_1.get());
  return 1;
}

int _SM2_KEP_calculate_xDash(BIGNUM* xDash, const BIGNUM* x, int w) {
  if (xDash == nullptr || x == nullptr) return 0;
  const ErrorQueueMark mark;
  return smx::sm2::KepXDash(x, w, xDash) ? 1 : 0;
}

int _SM2_KEP_calculate_t(BIGNUM* t, const BIGNUM* d, const BIGNUM* xDash, const BIGNUM* r, const BIGNUM* n) {
  if (t == nullptr || d == nullptr || xDash == nullptr || r == nullptr || n == nullptr) return 0;
  const ErrorQueueMark mark;
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  return ctx && smx::sm2::KepT(d, xDash, r, n, t, ctx.get()) ? 1 : 0;
}

int _SM2_KEP_calculate_point_V(BIGNUM* xV, BIGNUM* yV, const BIGNUM* xP, const BIGNUM* yP, const BIGNUM* xR,
                               const BIGNUM* yR, const BIGNUM* h, const BIGNUM* t, const BIGNUM* xDashPeer,
                               int curveNid) {
  if (xV == nullptr || yV == nullptr || xP == nullptr || yP == nullptr || xR == nullptr || yR == nullptr ||
      h == nullptr || t == nullptr || xDashPeer == nullptr) {
    return 0;
  }
  const ErrorQueueMark mark;
  const CurveGroup curve = CurveGroup::Named(curveNid);
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  if (!curve || !ctx) return 0;
  return smx::sm2::KepPointV(curve.get(), xP, yP, xR, yR, h, t, xDashPeer, xV, yV, ctx.get()) ==
                 KepStatus::kOk
             ? 1
             : 0;
}

int _SM2_CalculateZValue_byCurve(int curveNid, const unsigned char* id, unsigned int idLen, const BIGNUM* Px,
                                 const BIGNUM* Py, unsigned char Z[32]) {
  if (Z == nullptr || Px == nullptr || Py == nullptr || (id == nullptr && idLen != 0)) return 0;
  unsigned char px[kNumberLen];
  unsigned char py[kNumberLen];
  if (!_SM2_GetBNBytes(Px, px) || !_SM2_GetBNBytes(Py, py)) return 0;
  return _SM2_CalculateZValue_byCurve_ex(curveNid, id, idLen, px, py, Z);
}

int _SM2_CalculateZValue_byCurve_ex(int curveNid, const unsigned char* id, unsigned int idLen,
                                    const unsigned char Px[32], const unsigned char Py[32],
                                    unsigned char Z[32]) {
  if (Z == nullptr || Px == nullptr || Py == nullptr || (id == nullptr && idLen != 0)) return 0;
  const ErrorQueueMark mark;
  return ZOnCurve(curveNid, id, idLen, Px, Py, Z) ? 1 : 0;
}

int _SM2_KEP(int curveNid, const BIGNUM* x1, const BIGNUM* /*y1*/, const BIGNUM* r, const BIGNUM* /*xA*/,
             const BIGNUM* /*yA*/, const BIGNUM* d, const unsigned char ZA[32], const BIGNUM* x2,
             const BIGNUM* y2, const BIGNUM* xB, const BIGNUM* yB, const unsigned char ZB[32], int klen,
             unsigned char* key) {
  if (x1 == nullptr || r == nullptr || d == nullptr || ZA == nullptr || x2 == nullptr || y2 == nullptr ||
      xB == nullptr || yB == nullptr || ZB == nullptr || key == nullptr) {
    return 0;
  }
  const ErrorQueueMark mark;
  const CurveGroup curve = CurveGroup::Sm2(curveNid);
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  if (!curve || !ctx) return 0;
  return smx::sm2::KepSharedKey(curve.get(), x1, r, d, std::span<const uint8_t, 32>(ZA, 32), x2, y2, xB, yB,
                                std::span<const uint8_t, 32>(ZB, 32), klen, key, ctx.get()) == KepStatus::kOk
             ? 1
             : 0;
}

int _SM2_KEP_ex(int curveNid, const unsigned char x1[32], const unsigned char* /*y1*/,
                const unsigned char r[32], const unsigned char* /*xA*/, const unsigned char* /*yA*/,
                const unsigned char d[32], const unsigned char ZA[32], const unsigned char x2[32],
                const unsigned char y2[32], const unsigned char xB[32], const unsigned char yB[32],
                const unsigned char ZB[32], int klen, unsigned char* key) {
  if (x1 == nullptr || r == nullptr || d == nullptr || x2 == nullptr || y2 == nullptr || xB == nullptr ||
      yB == nullptr) {
    return 0;
  }
  if (curveNid == smx::sm2::kRecommendedCurve) {
    // Straight from the arrays: r and d never become numbers of the package,
    // whose conversion branches on their length.
    if (ZA == nullptr || ZB == nullptr || key == nullptr) return 0;
    const ErrorQueueMark mark;
    return smx::sm2::KepSharedKeyRecommended(x1, r, d, std::span<const uint8_t, 32>(ZA, 32), x2, y2, xB, yB,
                                             std::span<const uint8_t, 32>(ZB, 32), klen,
                                             key) == KepStatus::kOk
               ? 1
               : 0;
  }
  UniquePtr<BIGNUM> x1_bn = FromArray(x1);
  UniquePtr<BIGNUM> r_bn = FromArray(r);
  UniquePtr<BIGNUM> d_bn = FromArray(d);
  UniquePtr<BIGNUM> x2_bn = FromArray(x2);
  UniquePtr<BIGNUM> y2_bn = FromArray(y2);
  UniquePtr<BIGNUM> xb_bn = FromArray(xB);
  UniquePtr<BIGNUM> yb_bn = FromArray(yB);
  if (!x1_bn || !r_bn || !d_bn || !x2_bn || !y2_bn || !xb_bn || !yb_bn) return 0;
  BN_set_flags(r_bn.get(), BN_FLG_CONSTTIME);
  BN_set_flags(d_bn.get(), BN_FLG_CONSTTIME);
  return _SM2_KEP(curveNid, x1_bn.get(), nullptr, r_bn.get(), nullptr, nullptr, d_bn.get(), ZA, x2_bn.get(),
                  y2_bn.get(), xb_bn.get(), yb_bn.get(), ZB, klen, key);
}

}  // extern "C"
