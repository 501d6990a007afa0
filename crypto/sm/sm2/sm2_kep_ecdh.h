// The SM2 key exchange in the shape of an ECDH compute-key method: the own
// keys as EC_KEY objects, the peer's points as EC_POINTs, the key length in
// bytes, always on curve 920 with the default identity. Nothing installs it
// as the package's ECDH method.
#ifndef SMX_CRYPTO_SM_SM2_SM2_KEP_ECDH_H_
#define SMX_CRYPTO_SM_SM2_SM2_KEP_ECDH_H_

#include <openssl/types.h>
#include <stddef.h>

#include "crypto/sm/sm2/sm2.h"

#ifdef __cplusplus
extern "C" {
#endif

// Writes `klen` bytes of the shared key to `key` (GB/T 32918.3 §6.1 with the
// default identity "1234567812345678" on both sides, on curve 920).
// peerTemp and peerLong are the peer's temporary and long-term points;
// ownTemp and ownLong the own temporary and long-term keys, each with its
// private value and public point (all borrowed and only read). With
// `initiator` 1 the own Z is ZA and the peer's ZB, otherwise the reverse.
// Returns 1, or 0 with `key` unwritten and one error raised under ERR_LIB_EC
// with the reason the package's ECDH_compute_key gives where it checks the
// same thing:
//   ERR_R_PASSED_NULL_PARAMETER      a NULL argument
//   EC_R_MISSING_PRIVATE_KEY         an own key without its private value
//   EC_R_POINT_ARITHMETIC_FAILURE    a point that cannot be read on the own
//                                    key's group (the point at infinity, a
//                                    point of another named curve, an own key
//                                    without its public point), or V at
//                                    infinity
//   EC_R_INCOMPATIBLE_OBJECTS        an own key not on curve 920
//   EC_R_INVALID_PEER_KEY            a peer point not on curve 920
//   EC_R_INVALID_PRIVATE_KEY         a private value outside 1..n-1
//   EC_R_INVALID_OUTPUT_LENGTH       klen of 0 or above INT_MAX / 8
//   ERR_R_INTERNAL_ERROR             any other failure
int sm2kep_compute_key(void *key, size_t klen, const EC_POINT *peerTemp, const EC_POINT *peerLong,
                       EC_KEY *ownTemp, EC_KEY *ownLong, int initiator) SMX_CHECK_RESULT;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_SM2_SM2_KEP_ECDH_H_
