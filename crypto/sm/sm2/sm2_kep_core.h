// The SM2 key exchange of GB/T 32918.3 over a group, behind the flat
// functions of sm2_kep.h and sm2_kep_ecdh.h.
//
// The group is borrowed and only read. Every function takes a BN_CTX owned
// by the caller. Failures are reported by result only; the flat functions
// decide what goes on the error queue.
#ifndef SMX_CRYPTO_SM_SM2_SM2_KEP_CORE_H_
#define SMX_CRYPTO_SM_SM2_SM2_KEP_CORE_H_

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cstdint>
#include <span>

namespace smx::sm2 {

// w = ceil(ceil(log2 n) / 2) - 1 of GB/T 32918.3 §6.1 for the 256-bit orders
// of both SM2 curves.
inline constexpr int kKepW = 127;
// Larger w would only make 2^w costly to build; no curve needs it.
inline constexpr int kKepMaxW = 4096;

// Why an exchange failed.
enum class KepStatus {
  kOk,
  kBadPrivateKey,  // r or d outside 1..n-1
  kBadPeerKey,     // a peer point is not a point of the curve
  kAtInfinity,     // V is the point at infinity
  kBadLength,      // the key length
  kFail,           // a bad argument or a library failure
};

// x_dash = 2^w + (x AND (2^w - 1)), for x >= 0 and w in 0..kKepMaxW.
[[nodiscard]] bool KepXDash(const BIGNUM* x, int w, BIGNUM* x_dash);

// t = (d + x_dash * r) mod n, for non-negative d, x_dash, r and positive n.
[[nodiscard]] bool KepT(const BIGNUM* d, const BIGNUM* x_dash, const BIGNUM* r, const BIGNUM* n, BIGNUM* t,
                        BN_CTX* ctx);

// V = (h * t)*(P + x_dash_peer*R) for the peer's long-term point P = (xp, yp)
// and temporary point R = (xr, yr), both checked to be points of the group.
// Writes (xv, yv) on kOk only.
[[nodiscard]] KepStatus KepPointV(const EC_GROUP* group, const BIGNUM* xp, const BIGNUM* yp, const BIGNUM* xr,
                                  const BIGNUM* yr, const BIGNUM* h, const BIGNUM* t,
                                  const BIGNUM* x_dash_peer, BIGNUM* xv, BIGNUM* yv, BN_CTX* ctx);

// One side of the exchange (GB/T 32918.3 §6.1 A4 to A8, or B3 to B7 with
// the roles' names swapped) with w = kKepW and cofactor 1; the group's
// numbers must fit 32 bytes. The recommended curve takes
// KepSharedKeyRecommended. x1 and r belong to the own temporary key, d is
// the own long-term key, (x2, y2) and (xb, yb) are the peer's temporary and
// long-term points, za and zb the initiator's and the responder's Z. Writes
// klen / 8 bytes of K = KDF(xV || yV || ZA || ZB, klen) to `key` on kOk only.
[[nodiscard]] KepStatus KepSharedKey(const EC_GROUP* group, const BIGNUM* x1, const BIGNUM* r,
                                     const BIGNUM* d, std::span<const uint8_t, 32> za, const BIGNUM* x2,
                                     const BIGNUM* y2, const BIGNUM* xb, const BIGNUM* yb,
                                     std::span<const uint8_t, 32> zb, int klen, uint8_t* key, BN_CTX* ctx);

// KepSharedKey on the recommended curve (GB/T 32918.5) with our own
// arithmetic, every number a 32-byte big-endian array: r and d are checked
// and used in constant time, the peer's points are checked to lie on the
// curve. Writes klen / 8 bytes of K to `key` on kOk only.
[[nodiscard]] KepStatus KepSharedKeyRecommended(const uint8_t x1[32], const uint8_t r[32],
                                                const uint8_t d[32], std::span<const uint8_t, 32> za,
                                                const uint8_t x2[32], const uint8_t y2[32],
                                                const uint8_t xb[32], const uint8_t yb[32],
                                                std::span<const uint8_t, 32> zb, int klen, uint8_t* key);

}  // namespace smx::sm2

#endif  // SMX_CRYPTO_SM_SM2_SM2_KEP_CORE_H_
