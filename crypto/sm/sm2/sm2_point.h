// Points of the recommended SM2 curve y^2 = x^3 - 3x + b over F_p
// (GB/T 32918.5) and their scalar multiples, on the arithmetic of
// sm2_field.h.
//
// Coordinates are in Montgomery form. A Jacobian point (X, Y, Z) stands for
// (X/Z^2, Y/Z^3); Z = 0 is the point at infinity. Every point made from a
// secret (the private key d, the nonce k, a shared point) goes through the
// constant-time functions only; the functions named *Vartime take public
// values alone.
#ifndef SMX_CRYPTO_SM_SM2_SM2_POINT_H_
#define SMX_CRYPTO_SM_SM2_SM2_POINT_H_

#include <cstddef>
#include <cstdint>

#include "crypto/sm/sm2/sm2_field.h"

namespace smx::sm2 {

struct AffinePoint {
  Limbs x, y;
};

struct JacobianPoint {
  Limbs x, y, z;
};

// The fixed-base table: entry (window, digit) is (digit + 1) * 16^window * G
// for window 0..63 and digit 0..14.
inline constexpr int kBaseWindows = 64;
inline constexpr int kBaseDigits = 15;

// 2a, for any a (infinity stays infinity).
void PointDouble(JacobianPoint* r, const JacobianPoint& a);

// a + b in constant time, for points whose sum is no doubling: a = b with
// both finite gives a wrong result, so callers ensure a != b (see the scalar
// multiplications). Either input may be infinity.
void PointAdd(JacobianPoint* r, const JacobianPoint& a, const JacobianPoint& b);

// a + b for any public a and b, branching on the special cases.
void PointAddVartime(JacobianPoint* r, const JacobianPoint& a, const JacobianPoint& b);

// k*G for k in 0..n-1 (plain limbs), in constant time with the fixed-base
// table.
void ScalarMulBase(JacobianPoint* r, const Limbs& k);

// k*P for k in 0..n-1 and a finite point P of the curve, in constant time
// with fixed 4-bit windows.
void ScalarMul(JacobianPoint* r, const Limbs& k, const AffinePoint& p);

// s*G + t*P for public s, t below n and a public point P of the curve.
void DoubleScalarMulVartime(JacobianPoint* r, const Limbs& s, const Limbs& t, const AffinePoint& p);

// The affine form of a finite point, in constant time; returns all-ones when
// `a` is finite, 0 (and (0, 0)) for infinity.
uint64_t ToAffine(AffinePoint* r, const JacobianPoint& a);

// Coordinates as 32-byte big-endian arrays and back. FromBytes checks that
// both coordinates are below p and the point lies on the curve (public
// input, variable time).
void AffineToBytes(const AffinePoint& a, uint8_t out_x[32], uint8_t out_y[32]);
[[nodiscard]] bool AffineFromBytes(AffinePoint* r, const uint8_t x[32], const uint8_t y[32]);

// The generator and one entry of the fixed-base table, for tests.
AffinePoint Generator();
const AffinePoint& BaseTableEntry(int window, int digit);

}  // namespace smx::sm2

#endif  // SMX_CRYPTO_SM_SM2_SM2_POINT_H_
