// The loop that draws the ephemeral k of SM2 signing and encryption again
// whenever an attempt with it gives no result: GB/T 32918.2 §6.1 (A3 after
// r = 0, r + k = n or s = 0) and GB/T 32918.4 §6.1 (A1 after an all-zero key
// stream). Both forms of k use it: a constant-time BIGNUM on any group and
// 32 big-endian bytes on the recommended curve.
#ifndef SMX_CRYPTO_SM_SM2_SM2_RETRY_H_
#define SMX_CRYPTO_SM_SM2_SM2_RETRY_H_

#include <openssl/bn.h>

#include "crypto/sm/sm2/sm2_core.h"

namespace smx::sm2 {

// Runs `attempt(k)` with a k freshly drawn by `draw(k)` until the attempt
// gives kDone or kFail. True on kDone; false when an attempt fails or a draw
// does (the draw reports its own failure). The caller owns k and wipes it.
template <typename K, typename Draw, typename Try>
[[nodiscard]] bool RetryWithFreshK(K k, Draw draw, Try attempt) {
  for (;;) {
    if (!draw(k)) return false;
    const Attempt outcome = attempt(k);
    if (outcome != Attempt::kRetry) return outcome == Attempt::kDone;
  }
}

// k uniform in 1..n-1 from the package's private generator; false when the
// generator fails. Give k BN_FLG_CONSTTIME before the first draw.
[[nodiscard]] inline bool DrawK(const BIGNUM* n, BIGNUM* k) {
  do {
    if (!BN_priv_rand_range(k, n)) return false;
  } while (BN_is_zero(k));
  return true;
}

}  // namespace smx::sm2

#endif  // SMX_CRYPTO_SM_SM2_SM2_RETRY_H_
