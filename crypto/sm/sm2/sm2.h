// SM2 public-key primitives (GB/T 32918): key generation, signing and
// verification of a digest, the user-identity hash Z, encryption and
// decryption in the C1 || C2 || C3 order, and conversions between numbers and
// 32-byte big-endian arrays.
//
// Curves are named by the system's own curve numbers: 920 is the recommended
// curve of GB/T 32918.5, 921 the example curve of GB/T 32918.2 to .4. These
// numbers are resolved by the system's curve table, never by the package.
//
// Library-style results: 1 for success, 0 for failure (a NULL argument is a
// failure, never a crash). Numbers are borrowed from the caller; outputs go to
// caller buffers of the stated sizes. Signing and verification put their
// failures on the OpenSSL error queue (ECDSA and EC library codes); the other
// functions report by result only and leave the error queue as they found it.
// No shared mutable state: every function is reentrant.
#ifndef SMX_CRYPTO_SM_SM2_SM2_H_
#define SMX_CRYPTO_SM_SM2_SM2_H_

#include <openssl/bn.h>
#include <openssl/ec.h>

#include "crypto/sm/common/check_result.h"

#ifdef __cplusplus
extern "C" {
#endif

// 1 when (x, y) is a point of curve `curveNid` with both coordinates in
// 0..p-1; 0 when it is not, or the curve or the point cannot be made.
int _SM2_point_is_on_curve(const BIGNUM *x, const BIGNUM *y, int curveNid) SMX_CHECK_RESULT;

// A new key pair on curve `curveNid`: d drawn uniformly from 1..n-2 with the
// package's private random generator (every generated key can sign), P = d*G.
// d, x and y are the caller's numbers, overwritten on success.
int _SM2_generate_key(BIGNUM *d, BIGNUM *x, BIGNUM *y, int curveNid);

// The same on curve 920, written as 32-byte big-endian arrays. Nothing is
// written on failure.
int _SM2_generate_keypair(unsigned char d[32], unsigned char Px[32], unsigned char Py[32]);

// Signs the digest e = SM3(Z || M) with private key d on curve 920 or 921
// (GB/T 32918.2 §6.1, steps A3 to A7). Returns a new signature (r, s), owned
// by the caller (ECDSA_SIG_free), or NULL with an error on the queue: for a
// NULL argument, another curve, or d outside 1..n-2 (d = n-1 has no
// 1 + d inverse; d = 0 or d >= n is no private key).
ECDSA_SIG *_SM2_sign(const BIGNUM *e, const BIGNUM *d, int curveNid);

// Verifies (r, s) over e with public key (Px, Py) on curve 920 or 921
// (GB/T 32918.2 §7.1). 1 when valid; 0 when invalid (an EC library error on
// the queue), when the point is not on the curve, or on any error.
int _SM2_verify(const ECDSA_SIG *sig, const BIGNUM *Px, const BIGNUM *Py, const BIGNUM *e,
                int curveNid) SMX_CHECK_RESULT;

// Writes `bn` to `out` as 32 bytes big-endian, left-padded with zeros. Returns
// 0, with `out` all zero, when the number is negative or needs more than 32
// bytes; 0 without writing when an argument is NULL.
int _SM2_GetBNBytes(const BIGNUM *bn, unsigned char out[32]);

// Sets `out` to the big-endian number of `in`. Of more than 32 bytes only the
// first 32 are read (the leftmost 256 bits). `in` may be NULL when `len` is 0
// (the number 0).
int _SM2_Bytes2BN(const unsigned char *in, unsigned int len, BIGNUM *out);

// Z = SM3(ENTL || ID || a || b || Gx || Gy || Px || Py) (GB/T 32918.2 §5.5),
// ENTL = 8 * idLen modulo 65536, 2 bytes big-endian; each number as 32 bytes.
// `id` may be NULL when `idLen` is 0. 0 when a number is negative or needs
// more than 32 bytes.
int _SM2_CalculateZValue(const unsigned char *id, unsigned int idLen, const BIGNUM *a, const BIGNUM *b,
                         const BIGNUM *Gx, const BIGNUM *Gy, const BIGNUM *Px, const BIGNUM *Py,
                         unsigned char Z[32]);

// Z for the default identity "1234567812345678" on curve 920. P is not
// checked against the curve.
int _SM2_CalculateDefaultZValue(const unsigned char Px[32], const unsigned char Py[32], unsigned char Z[32]);

// _SM2_sign on curve 920 with 32-byte big-endian arrays. Writes r and s only
// on success.
int _SM2_sign_ex(const unsigned char e[32], const unsigned char d[32], unsigned char r[32],
                 unsigned char s[32]);

// _SM2_verify on curve 920 with 32-byte big-endian arrays.
int _SM2_verify_ex(const unsigned char r[32], const unsigned char s[32], const unsigned char Px[32],
                   const unsigned char Py[32], const unsigned char e[32]) SMX_CHECK_RESULT;

// Encrypts the `mLen` bytes of `M` for public key (Px, Py) on curve
// `curveNid` (GB/T 32918.4 §6.1) and writes C1 || C2 || C3 (0x04 || x1 || y1
// || C2 || C3, mLen + 97 bytes) to `out`, which may overlap `M`. 0, with
// `out` unwritten, for an empty message, mLen >= 2^28, a point not on the
// curve, or any failure.
int _SM2_encrypt(int curveNid, const unsigned char *M, unsigned int mLen, const BIGNUM *Px, const BIGNUM *Py,
                 unsigned char *out);

// Decrypts C1 || C2 || C3 (`cLen` bytes) with private key d on curve
// `curveNid` (GB/T 32918.4 §7.1) and writes the cLen - 97 message bytes to
// `out` only when C3 checks; otherwise returns 0 and leaves `out` unwritten.
int _SM2_decrypt(int curveNid, const unsigned char *cipher, unsigned int cLen, const BIGNUM *d,
                 unsigned char *out) SMX_CHECK_RESULT;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_SM2_SM2_H_
