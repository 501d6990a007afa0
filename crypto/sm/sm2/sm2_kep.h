// SM2 key exchange (GB/T 32918.3 §6.1, steps A1 to A8 and B1 to B9, without
// the optional confirmation hashes S1, SB, S2 and SA): two parties, each with
// a long-term key pair and a temporary one, derive the same key
// K = KDF(xV || yV || ZA || ZB, klen).
//
// The computation of one side is _SM2_KEP; the step functions before it are
// its building blocks. Curves are the system's numbers: 920 (the recommended
// curve of GB/T 32918.5) and 921 (the example curve of GB/T 32918.2 to .4).
//
// Library-style results: 1 for success, 0 for failure (a NULL argument is a
// failure, never a crash). Numbers are borrowed and only read; outputs go to
// caller numbers and buffers of the stated sizes and are written on success
// only. The functions leave the OpenSSL error queue as they found it. Every
// secret made here (t, V, the KDF input, numbers converted from arrays) is
// wiped before release. No shared mutable state: every function is reentrant.
#ifndef SMX_CRYPTO_SM_SM2_SM2_KEP_H_
#define SMX_CRYPTO_SM_SM2_SM2_KEP_H_

#include <openssl/bn.h>

#include "crypto/sm/sm2/sm2.h"

#ifdef __cplusplus
extern "C" {
#endif

// A temporary key pair on curve `curveNid` (920, 921 or a named curve of the
// package): r uniform in 1..n-1 from the package's private random generator,
// (x, y) = r*G.
int _SM2_generate_temp_keypair(BIGNUM *r, BIGNUM *x, BIGNUM *y, int curveNid);

// out = a AND b, bit by bit over the magnitudes; out may be a or b. 0 only for
// a NULL argument or when memory runs out.
int _SM2_BNBitAND(BIGNUM *out, const BIGNUM *a, const BIGNUM *b);

// *w = the smallest k >= 1 with 2^k >= n, and 1, when n >= 2; otherwise
// *w = 1 and 0 (also for a NULL n; a NULL w returns 0 untouched).
int _SM2_log2n(const BIGNUM *n, int *w);

// xDash = 2^w + (x AND (2^w - 1)) (GB/T 32918.3 §6.1 A4 and B3). 0 for a
// negative x or w outside 0..4096.
int _SM2_KEP_calculate_xDash(BIGNUM *xDash, const BIGNUM *x, int w);

// t = (d + xDash * r) mod n (GB/T 32918.3 §6.1 A5 and B4). 0 when n is not
// positive or d, xDash or r is negative.
int _SM2_KEP_calculate_t(BIGNUM *t, const BIGNUM *d, const BIGNUM *xDash, const BIGNUM *r, const BIGNUM *n);

// V = (h * t)*(P + xDashPeer*R) (GB/T 32918.3 §6.1 A7 and B5), with P =
// (xP, yP) the peer's long-term point and R = (xR, yR) its temporary point,
// on curve `curveNid` (920, 921 or a named curve of the package). 0 when P or
// R is not a point of the curve (coordinates outside 0..p-1 included), when
// h, t or xDashPeer is negative, or when V is the point at infinity.
int _SM2_KEP_calculate_point_V(BIGNUM *xV, BIGNUM *yV, const BIGNUM *xP, const BIGNUM *yP, const BIGNUM *xR,
                               const BIGNUM *yR, const BIGNUM *h, const BIGNUM *t, const BIGNUM *xDashPeer,
                               int curveNid);

// Z (GB/T 32918.2 §5.5, see _SM2_CalculateZValue) of the identity `id`
// (`idLen` bytes; NULL when idLen is 0) and the point (Px, Py) on curve 920 or
// 921; 0 for any other curve.
int _SM2_CalculateZValue_byCurve(int curveNid, const unsigned char *id, unsigned int idLen, const BIGNUM *Px,
                                 const BIGNUM *Py, unsigned char Z[32]);

// The same with Px and Py as 32-byte big-endian arrays.
int _SM2_CalculateZValue_byCurve_ex(int curveNid, const unsigned char *id, unsigned int idLen,
                                    const unsigned char Px[32], const unsigned char Py[32],
                                    unsigned char Z[32]);

// One side of the exchange on curve 920 or 921, with w = 127 (the half
// length of GB/T 32918.3 §6.1 for a 256-bit order) and cofactor 1:
//   x1, r      the own temporary point's x and the own temporary private key
//   d          the own long-term private key
//   (x2, y2)   the peer's temporary point; (xB, yB) the peer's long-term point
//   ZA, ZB     the initiator's and the responder's Z, in that order on both
//              sides (the responder passes the peer's Z as ZA and its own as ZB)
//   klen       the key length in bits, at least 8; klen / 8 bytes go to `key`
// y1, xA and yA (the own temporary y and long-term point) are not read: pass
// NULL. 0, with `key` unwritten, when r or d is outside 1..n-1, x1 is
// negative, either peer point is not a point of the curve, V is the point at
// infinity, or klen is below 8.
int _SM2_KEP(int curveNid, const BIGNUM *x1, const BIGNUM *y1, const BIGNUM *r, const BIGNUM *xA,
             const BIGNUM *yA, const BIGNUM *d, const unsigned char ZA[32], const BIGNUM *x2,
             const BIGNUM *y2, const BIGNUM *xB, const BIGNUM *yB, const unsigned char ZB[32], int klen,
             unsigned char *key) SMX_CHECK_RESULT;

// _SM2_KEP with every number as a 32-byte big-endian array. y1, xA and yA
// are not read and may be NULL.
int _SM2_KEP_ex(int curveNid, const unsigned char x1[32], const unsigned char y1[32],
                const unsigned char r[32], const unsigned char xA[32], const unsigned char yA[32],
                const unsigned char d[32], const unsigned char ZA[32], const unsigned char x2[32],
                const unsigned char y2[32], const unsigned char xB[32], const unsigned char yB[32],
                const unsigned char ZB[32], int klen, unsigned char *key) SMX_CHECK_RESULT;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_SM2_SM2_KEP_H_
