/* Access to SM2 keys held in the crypto library's EVP_PKEY.
 *
 * The library gives keys on the SM2 curve three forms: type "SM2" made by its
 * key generation and decoders, with no EC key object behind it; type "SM2"
 * holding an EC key object (an EC key made on the SM2 curve and wrapped with
 * EVP_PKEY_assign_EC_KEY or EVP_PKEY_set1_EC_KEY: OpenSSL 3 names such a key
 * "SM2", not "EC"); and type "EC" with the SM2 group (made through the EC key
 * interface of the providers). The public point is read from each with
 * GetSM2PublicKeyXY; EVP_PKEY_get0_SM2_KEY serves callers that need the EC
 * key object, which the last two forms have. */
#ifndef SMKERNEL_SM2_KEY_ACCESS_H_
#define SMKERNEL_SM2_KEY_ACCESS_H_

#include <openssl/types.h>

#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The EC key object of `key` when it holds one on the SM2 curve (type "SM2"
 * wrapping an EC key, or "EC" on the SM2 curve); NULL for NULL, for keys of
 * other types or curves, and for "SM2" keys that hold no EC key object.
 * get0: owned by `key`, valid while it lives, never freed by the caller. */
const EC_KEY *EVP_PKEY_get0_SM2_KEY(EVP_PKEY *key);

/* Writes the public point of the SM2 key `key` (any of the three forms
 * above) as 32 bytes of X to `x` and 32 bytes of Y to `y`, big-endian.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument; QUZO_E_FAIL for a
 * key of another type or curve or without a public point (x and y are then
 * untouched). */
QUZO_RESULT GetSM2PublicKeyXY(const EVP_PKEY *key, u8 x[32], u8 y[32]);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_SM2_KEY_ACCESS_H_ */
