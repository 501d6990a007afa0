// SM2 on the recommended curve of GB/T 32918.5 (system curve 920) with our
// own field and point arithmetic: the steps of signing, verification,
// encryption, decryption and key generation that touch the curve, over
// 32-byte big-endian numbers.
//
// The functions taking a secret (d, k) run in constant time and report the
// outcome as a mask, so the caller decides on the result only after it leaves
// the secret computation; a test runs them with the secrets marked undefined
// for Valgrind's memcheck.
#ifndef SMX_CRYPTO_SM_SM2_SM2_RECOMMENDED_H_
#define SMX_CRYPTO_SM_SM2_SM2_RECOMMENDED_H_

#include <openssl/ec.h>

#include <cstdint>

#include "crypto/sm/sm2/sm2_point.h"

namespace smx::sm2::recommended {

// True when `group` is the recommended curve (the system's cached group 920
// or a group equal to it).
bool IsRecommendedGroup(const EC_GROUP* group);

// 1 <= x <= n - 1 and 1 <= x <= n - 2 (public range checks, variable time).
bool InOneToNMinusOne(const uint8_t x[32]);
bool InOneToNMinusTwo(const uint8_t x[32]);

// GB/T 32918.2 §6.1 A4 to A6 with a chosen k in 1..n-1 and d in 1..n-2:
// r = (e + x1) mod n with (x1, y1) = k*G, s = (1 + d)^-1 * (k - r*d) mod n.
// e is any 256-bit number. Always writes r and s; returns all-ones when
// they are a signature, 0 when this k gives none (r = 0, r + k = n or s = 0).
uint64_t SignWithK(const uint8_t e[32], const uint8_t d[32], const uint8_t k[32], uint8_t out_r[32],
                   uint8_t out_s[32]);

// GB/T 32918.2 §7.1 B1, B2 and B5 to B7 over public values: true when (r, s)
// is a valid signature of e for the public point `pub`.
bool Verify(const uint8_t e[32], const uint8_t r[32], const uint8_t s[32], const AffinePoint& pub);

// (x, y) = k*G for k in 1..n-1, as 32-byte arrays.
void BaseMul(const uint8_t k[32], uint8_t out_x[32], uint8_t out_y[32]);

// (x, y) = k*P for k in 1..n-1 and a point P of the curve.
void PointMul(const uint8_t k[32], const AffinePoint& p, uint8_t out_x[32], uint8_t out_y[32]);

// One side of the key exchange (GB/T 32918.3 §6.1 A4 to A7, or B3 to B6)
// with w = 127 and h = 1: t = (d + x1_dash * r) mod n and
// V = t*(P + x2_dash*R), where x1 is the x of the own temporary point, r and
// d the own temporary and long-term keys in 1..n-1, and P, R the peer's
// long-term and temporary points (public, checked to lie on the curve), x2
// the x of R. r, d, t and V are handled in constant time. Writes V's
// coordinates and returns true; false, publishing only that, when
// P + x2_dash*R or V is the point at infinity.
[[nodiscard]] bool KeyExchangePoint(const uint8_t x1[32], const uint8_t r[32], const uint8_t d[32],
                                    const uint8_t x2[32], const AffinePoint& peer_long,
                                    const AffinePoint& peer_temp, uint8_t out_x[32], uint8_t out_y[32]);

// Draws k uniformly from 1..n-1 with the package's private generator (by
// rejection: a draw is outside the range with probability below 2^-32).
[[nodiscard]] bool DrawScalar(uint8_t out_k[32]);

}  // namespace smx::sm2::recommended

#endif  // SMX_CRYPTO_SM_SM2_SM2_RECOMMENDED_H_
