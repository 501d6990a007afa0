#include "crypto/sm/sm2/sm2_recommended.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include "crypto/sm/objects/sm2_curves.h"
#include "crypto/sm/sm2/sm2_curve.h"
#include "crypto/sm/sm2/sm2_declassify.h"

namespace smx::sm2::recommended {
namespace {

// n - 1, as plain limbs.
constexpr Limbs kNMinusOne = {
    {0x53bbf40939d54122, 0x7203df6b21c6052b, 0xffffffffffffffff, 0xfffffffeffffffff}};

bool InOneTo(const uint8_t x[32], const Limbs& top) {
  const Limbs v = FromBytes(x);
  // The low limbs of n - 1 and n - 2 are far from 2^64 - 1: no carry.
  const Limbs top_plus_one = {{top.v[0] + 1, top.v[1], top.v[2], top.v[3]}};
  // Computed without a branch; only the verdict is published.
  return Declassified(~IsZeroMask(v) & LessThanMask(v, top_plus_one)) != 0;
}

// x_dash = 2^127 + (x AND (2^127 - 1)) of GB/T 32918.3 §6.1 A4 with w = 127:
// the low 127 bits of x with bit 127 set. Below n.
Limbs XDash(const uint8_t x[32]) {
  Limbs v = FromBytes(x);
  v.v[1] |= uint64_t{1} << 63;
  v.v[2] = 0;
  v.v[3] = 0;
  return v;
}

}  // namespace

bool IsRecommendedGroup(const EC_GROUP* group) {
  return group != nullptr &&
         (group == Sm2CurveGet0(kRecommendedCurve) || Sm2CurveNid(group) == kRecommendedCurve);
}

bool InOneToNMinusOne(const uint8_t x[32]) { return InOneTo(x, kNMinusOne); }

bool InOneToNMinusTwo(const uint8_t x[32]) {
  const Limbs n_minus_two = {{kNMinusOne.v[0] - 1, kNMinusOne.v[1], kNMinusOne.v[2], kNMinusOne.v[3]}};
  return InOneTo(x, n_minus_two);
}

uint64_t SignWithK(const uint8_t e[32], const uint8_t d[32], const uint8_t k[32], uint8_t out_r[32],
                   uint8_t out_s[32]) {
  const Limbs k_plain = FromBytes(k);
  const Limbs d_plain = FromBytes(d);
  Limbs e_mod_n;
  ReduceOnce(kOrderN, &e_mod_n, FromBytes(e));

  // A4: (x1, y1) = k*G.
  JacobianPoint kg;
  ScalarMulBase(&kg, k_plain);
  AffinePoint p1;
  (void)ToAffine(&p1, kg);  // finite for k in 1..n-1
  Limbs x1;
  FromMont(kFieldP, &x1, p1.x);
  ReduceOnce(kOrderN, &x1, x1);  // x1 < p < 2n

  // A5: r = (e + x1) mod n; r = 0 and r + k = n ask for another k.
  Limbs r, t;
  ModAdd(kOrderN, &r, e_mod_n, x1);
  const uint64_t r_zero = IsZeroMask(r);
  ModAdd(kOrderN, &t, r, k_plain);
  const uint64_t rk_zero = IsZeroMask(t);

  // A6: s = (1 + d)^-1 * (k - r*d) mod n, in Montgomery form.
  const Limbs one = {{1, 0, 0, 0}};
  Limbs d_mont, r_mont, k_mont, inv, s;
  ModAdd(kOrderN, &t, d_plain, one);
  ToMont(kOrderN, &t, t);
  OrderInv(&inv, t);
  ToMont(kOrderN, &d_mont, d_plain);
  ToMont(kOrderN, &r_mont, r);
  ToMont(kOrderN, &k_mont, k_plain);
  MontMul(kOrderN, &t, r_mont, d_mont);
  ModSub(kOrderN, &t, k_mont, t);
  MontMul(kOrderN, &s, t, inv);
  FromMont(kOrderN, &s, s);
  const uint64_t s_zero = IsZeroMask(s);

  // r and s are published as the signature.
  ToBytes(r, out_r);
  ToBytes(s, out_s);
  Declassify(out_r, 32);
  Declassify(out_s, 32);
  OPENSSL_cleanse(&d_mont, sizeof(d_mont));
  OPENSSL_cleanse(&k_mont, sizeof(k_mont));
  OPENSSL_cleanse(&inv, sizeof(inv));
  OPENSSL_cleanse(&t, sizeof(t));
  return Declassified(~(r_zero | rk_zero | s_zero));
}

bool Verify(const uint8_t e[32], const uint8_t r[32], const uint8_t s[32], const AffinePoint& pub) {
  // B1, B2: r and s in 1..n-1.
  if (!InOneToNMinusOne(r) || !InOneToNMinusOne(s)) return false;
  const Limbs r_plain = FromBytes(r);
  const Limbs s_plain = FromBytes(s);
  // B5: t = (r + s) mod n, not 0.
  Limbs t;
  ModAdd(kOrderN, &t, r_plain, s_plain);
  if (IsZeroMask(t) != 0) return false;
  // B6: (x1, y1) = s*G + t*P; infinity is no signature.
  JacobianPoint sum;
  DoubleScalarMulVartime(&sum, s_plain, t, pub);
  AffinePoint p1;
  if (ToAffine(&p1, sum) == 0) return false;
  // B7: (e + x1) mod n must equal r.
  Limbs x1, e_mod_n, expected;
  FromMont(kFieldP, &x1, p1.x);
  ReduceOnce(kOrderN, &x1, x1);
  ReduceOnce(kOrderN, &e_mod_n, FromBytes(e));
  ModAdd(kOrderN, &expected, e_mod_n, x1);
  return EqualMask(expected, r_plain) != 0;
}

void BaseMul(const uint8_t k[32], uint8_t out_x[32], uint8_t out_y[32]) {
  JacobianPoint q;
  ScalarMulBase(&q, FromBytes(k));
  AffinePoint a;
  (void)ToAffine(&a, q);  // finite for k in 1..n-1
  AffineToBytes(a, out_x, out_y);
  // k*G is a public key or C1.
  Declassify(out_x, 32);
  Declassify(out_y, 32);
}

void PointMul(const uint8_t k[32], const AffinePoint& p, uint8_t out_x[32], uint8_t out_y[32]) {
  JacobianPoint q;
  ScalarMul(&q, FromBytes(k), p);
  AffinePoint a;
  (void)ToAffine(&a, q);  // finite: P has order n and k is in 1..n-1
  AffineToBytes(a, out_x, out_y);
}

bool KeyExchangePoint(const uint8_t x1[32], const uint8_t r[32], const uint8_t d[32], const uint8_t x2[32],
                      const AffinePoint& peer_long, const AffinePoint& peer_temp, uint8_t out_x[32],
                      uint8_t out_y[32]) {
  // Q = P + x2_dash*R from public values only, so the variable-time
  // multiplication serves (0*G adds nothing).
  const Limbs zero = {{0, 0, 0, 0}};
  JacobianPoint q;
  DoubleScalarMulVartime(&q, zero, XDash(x2), peer_temp);
  PointAddVartime(&q, q, JacobianPoint{peer_long.x, peer_long.y, kFieldP.one});
  AffinePoint q_affine;
  if (ToAffine(&q_affine, q) == 0) return false;

  // A5: t = (d + x1_dash * r) mod n, in Montgomery form; x1_dash < n.
  Limbs d_mont, r_mont, x_mont, t;
  ToMont(kOrderN, &d_mont, FromBytes(d));
  ToMont(kOrderN, &r_mont, FromBytes(r));
  ToMont(kOrderN, &x_mont, XDash(x1));
  MontMul(kOrderN, &t, x_mont, r_mont);
  ModAdd(kOrderN, &t, t, d_mont);
  FromMont(kOrderN, &t, t);

  // A7: V = (h * t)*Q with h = 1, t in 0..n-1 and Q of order n.
  JacobianPoint v;
  ScalarMul(&v, t, q_affine);
  AffinePoint v_affine;
  const uint64_t finite = ToAffine(&v_affine, v);
  AffineToBytes(v_affine, out_x, out_y);
  OPENSSL_cleanse(&d_mont, sizeof(d_mont));
  OPENSSL_cleanse(&r_mont, sizeof(r_mont));
  OPENSSL_cleanse(&t, sizeof(t));
  OPENSSL_cleanse(&v, sizeof(v));
  OPENSSL_cleanse(&v_affine, sizeof(v_affine));
  return Declassified(finite) != 0;
}

bool DrawScalar(uint8_t out_k[32]) {
  for (;;) {
    if (RAND_priv_bytes(out_k, 32) != 1) return false;
    if (InOneToNMinusOne(out_k)) return true;
  }
}

}  // namespace smx::sm2::recommended
