/* SM2 public-key encryption of byte buffers (GB/T 32918.4) in the kernel's
 * two ciphertext orders, with M the n-byte message, C1 = (x1, y1) = [k]G,
 * C2 = M xor KDF(x2 || y2, 8n bits) and C3 = SM3(x2 || M || y2):
 *
 *   C1 || C3 || C2, 0x04 prefix:   04 || x1 || y1 || C3 || C2   (n + 97 bytes)
 *   C1 || C2 || C3, no prefix:          x1 || y1 || C2 || C3    (n + 96 bytes)
 *
 * Messages are 1 to 2^28 - 1 bytes: the key-derivation function counts its
 * output in bits in a signed 32-bit number.
 *
 * The _v2 routines keep the crypto library's manner (1 success, 0 failure,
 * no trace lines, caller-sized output). SM2_Encrypt and SM2_Decrypt are kernel
 * operations: result codes of ResultCodes.h, one trace line per step, and
 * outputs allocated with new[] that pass to the caller (release with delete[])
 * and are handed out only on success. Arguments are borrowed for the call. */
#ifndef SMKERNEL_SM2_DATA_ENCRYPTION_H_
#define SMKERNEL_SM2_DATA_ENCRYPTION_H_

#include <openssl/types.h>
#include <stdint.h>

#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Encrypts the `len` bytes at `msg` for the public key (X, Y) on SM2 curve
 * `curveNID` (920, the recommended curve; 921, the example curve, is also
 * accepted) and writes C1 || C3 || C2 with the 0x04 prefix, len + 97 bytes, to
 * `out`, which the caller sizes and which may overlap `msg`. A new random k is
 * drawn for every call.
 * Returns 1; 0 with `out` unwritten for a NULL argument, len 0 or 2^28 and
 * more, another curve, a point (X, Y) that is not on the curve, or any failure
 * of the crypto library. */
int _SM2_encrypt_v2(int curveNID, const uint8_t *msg, unsigned int len, const BIGNUM *X, const BIGNUM *Y,
                    uint8_t *out);

/* Decrypts the `cipherLen` bytes of C1 || C3 || C2 (0x04 prefix) at `cipher`
 * with the private key `d` on SM2 curve `curveNID` (920 or 921) into `out`,
 * cipherLen - 97 bytes, sized by the caller; `out` may overlap `cipher`.
 * Returns 1 only when C3 checks, the message then in `out`. Returns 0 for a
 * NULL argument, a cipherLen below 98 or above 2^28 + 96 (`out` untouched),
 * and otherwise (a first byte other than 0x04, C1 not on the curve, d not in
 * 1..n-1, C3 that does not check) with the cipherLen - 97 bytes of `out` set
 * to zero: the unverified message is never released. */
int _SM2_decrypt_v2(int curveNID, const uint8_t *cipher, unsigned int cipherLen, const BIGNUM *d,
                    uint8_t *out) SMX_CHECK_RESULT;

/* Encrypts the `len` bytes at `msg` for the public key whose coordinates are
 * the big-endian byte strings X (`xLen` bytes) and Y (`yLen` bytes) on curve
 * 920; of a string longer than 32 bytes only the first 32 are read. On
 * success *out receives a new[] buffer of C1 || C2 || C3 without the 0x04
 * prefix, len + 96 bytes, that the caller owns, and *outLen its length.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer, len below 1 or of
 * 2^28 and more, xLen or yLen below 1; QUZO_E_FAIL when (X, Y) is not a point
 * of the curve or the encryption fails. Nothing is handed out on failure. */
QUZO_RESULT SM2_Encrypt(const uint8_t *msg, int len, const uint8_t *X, int xLen, const uint8_t *Y, int yLen,
                        uint8_t **out, int *outLen);

/* Decrypts the `cipherLen` bytes of C1 || C2 || C3 without the 0x04 prefix at
 * `cipher` with the private key given as a big-endian byte string
 * (`privateKeyLen` bytes, the first 32 of a longer one) on curve 920. On
 * success *out receives a new[] buffer of the cipherLen - 96 message bytes
 * that the caller owns (and should wipe before release), and *outLen its
 * length.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer, a cipherLen below 97
 * or above 2^28 + 95, or a privateKeyLen below 1; QUZO_E_FAIL when C1 is not on
 * the curve, the key is not in 1..n-1 or C3 does not check. Nothing is handed
 * out on failure. */
QUZO_RESULT SM2_Decrypt(const uint8_t *cipher, int cipherLen, const uint8_t *privateKey, int privateKeyLen,
                        uint8_t **out, int *outLen) SMX_CHECK_RESULT;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_SM2_DATA_ENCRYPTION_H_ */
