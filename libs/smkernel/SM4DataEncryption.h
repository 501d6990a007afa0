/* SM4 data encryption of the crypto kernel (GB/T 32907-2016).
 *
 * Three forms over byte buffers:
 *  - SM4-CBC with PKCS#7 padding (SM4_Encrypt_CBC, SM4_Decrypt_CBC), through
 *    the SM4-CBC cipher of the built-in provider "smx";
 *  - SM4 without padding in ECB or CBC mode (SM4_Encrypt_Nopadding,
 *    SM4_Decrypt_Nopadding) with the key-schedule and one-block helpers
 *    SM4_Init_Key and SM4_ecb_encrypt;
 *  - the PIN-derived form (SM4EncryptByPin, SM4DecryptByPin): SM4-CBC with
 *    PKCS#7 padding under D = the SM2 KDF (GB/T 32918.4 §5.4.3) of the PIN's
 *    bytes for 256 bits, that is SM3(PIN || 00000001), with IV = D[0..15] and
 *    key = D[16..31]. The ciphertext carries no header, salt or length.
 *
 * In every operation the IV argument comes before the key argument. Inputs are
 * borrowed. Outputs are allocated with new[] and handed out only on success;
 * the caller owns them and releases them with delete[]. On a failure nothing
 * is written through the output pointers. Plain copies and key material are
 * wiped before their memory is released. Each step writes one kernel trace
 * line (KernelTrace.h). No shared state: every call may run on any thread. */
#ifndef SMKERNEL_SM4_DATA_ENCRYPTION_H_
#define SMKERNEL_SM4_DATA_ENCRYPTION_H_

#include <stdint.h>

#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Mode of the no-padding operations: SM4_CBC (0) is CBC with a 16-byte IV;
 * any other value is ECB, which ignores the IV. C++ sees the type with int as
 * its fixed underlying type, so every int a C caller may pass is a valid
 * value there too. */
#ifdef __cplusplus
enum SM4EncrytType : int { SM4_CBC = 0, SM4_ECB = 1 };
#else
typedef enum { SM4_CBC = 0, SM4_ECB = 1 } SM4EncrytType;
#endif

/* Encrypts nPlainDataSize bytes with SM4-CBC and PKCS#7 padding into
 * (nPlainDataSize rounded down to a multiple of 16) + 16 bytes, handed out in
 * *ppbyEncryptedData (get1: new[], the caller deletes[]) and
 * *pnEncryptedDataSize. IV and key sizes of 16 or more are accepted; the first
 * 16 bytes of each are used.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL data, an input length that is
 * not positive or whose padded size does not fit an int, a NULL IV, key or
 * output pointer, or an IV or key size below 16; QUZO_E_FAIL when the cipher
 * fails or memory runs out. */
QUZO_RESULT SM4_Encrypt_CBC(const u8 *pbyPlainData, int nPlainDataSize, const u8 *pbyIV, int nIVSize,
                            const u8 *pbySymKey, int nSymKeySize, u8 **ppbyEncryptedData,
                            int *pnEncryptedDataSize);

/* Decrypts SM4-CBC ciphertext with PKCS#7 padding. The plaintext is handed out
 * in a new[] buffer of nEncryptedDataSize + 16 bytes (get1, the caller
 * deletes[]) whose bytes after the plaintext are zero, so a text plaintext
 * reads as a zero-terminated string; *pnPlainDataSize gets its length.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for an IV or key size other than 16, a
 * NULL IV, key or output pointer, a negative length, NULL data with a positive
 * length, or a length too large for the buffer; QUZO_E_FAIL when decryption
 * fails: an empty input, a length that is not a multiple of 16, a wrong key or
 * corrupted padding. */
QUZO_RESULT SM4_Decrypt_CBC(const u8 *pbyEncryptedData, int nEncryptedDataSize, const u8 *pbyIV, int nIVSize,
                            const u8 *pbySymKey, int nSymKeySize, u8 **ppbyPlainData,
                            int *pnPlainDataSize) SMX_CHECK_RESULT;

/* Encrypts nPlainDataSize bytes (a multiple of 16, 0 allowed) with SM4 in
 * ECB or CBC mode without padding into as many bytes. In CBC mode the IV size
 * must be 16 and a NULL IV means 16 zero bytes; the caller's IV is never
 * changed. When both output pointers are non-NULL the result is handed out
 * (get1: new[], the caller deletes[]; an empty input gives a buffer of no
 * bytes); otherwise it is computed and discarded.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a negative length or one that is not
 * a multiple of 16, NULL data with a positive length, a CBC IV size other than
 * 16, a NULL key or a key size other than 16; QUZO_E_FAIL when memory runs
 * out. */
QUZO_RESULT SM4_Encrypt_Nopadding(const u8 *pbyPlainData, int nPlainDataSize, const u8 *pbyIV, int nIVSize,
                                  const u8 *pbySymKey, int nSymKeySize, SM4EncrytType nSymType,
                                  u8 **ppbyEncryptedData, int *pnEncryptedDataSize);

/* The decrypting twin of SM4_Encrypt_Nopadding, with the same rules; the
 * plaintext is handed out as the ciphertext is there. */
QUZO_RESULT SM4_Decrypt_Nopadding(const u8 *pbyEncryptedData, int nEncryptedDataSize, const u8 *pbyIV,
                                  int nIVSize, const u8 *pbySymKey, int nSymKeySize, SM4EncrytType nSymType,
                                  u8 **ppbyPlainData, int *pnPlainDataSize) SMX_CHECK_RESULT;

/* Expands the 16 bytes at pbyKey (read as four big-endian words) into the 32
 * round keys, in encryption order when bEncrypt is non-zero and reversed,
 * which decrypts, when it is 0. nKeySize is not used (callers pass 0). When
 * ppRoundKeys is non-NULL the schedule is handed out there (get1: new[] of 32
 * words; it is key material: wipe it with OPENSSL_cleanse, then delete[]);
 * otherwise it is wiped and released.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL key; QUZO_E_FAIL when memory
 * runs out. */
QUZO_RESULT SM4_Init_Key(const u8 *pbyKey, int nKeySize, int bEncrypt, uint32_t **ppRoundKeys);

/* One block: the 16 bytes at `in` through the 32 rounds with `roundKeys`
 * (encrypts with an encryption schedule, decrypts with a reversed one) into
 * the 16 bytes at `out`, which may be `in`. Returns 1, or 0 (writing nothing)
 * when a pointer is NULL. */
int SM4_ecb_encrypt(const u8 in[16], const uint32_t *roundKeys, u8 out[16]);

/* The PIN-derived form: encrypts like SM4_Encrypt_CBC under the IV and key
 * derived from the zero-terminated pszPin (its bytes without the terminator;
 * an empty PIN is allowed). Output as for SM4_Encrypt_CBC.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL PIN; QUZO_E_FAIL when the
 * derivation fails; otherwise SM4_Encrypt_CBC's code. */
QUZO_RESULT SM4EncryptByPin(const u8 *pbyPlainData, int nPlainDataSize, const char *pszPin,
                            u8 **ppbyEncryptedData, int *pnEncryptedDataSize);

/* Decrypts the PIN-derived form. A wrong PIN shows as a failed padding check,
 * QUZO_E_FAIL, in almost every case. Output as for SM4_Decrypt_CBC.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL PIN; QUZO_E_FAIL when the
 * derivation fails; otherwise SM4_Decrypt_CBC's code. */
QUZO_RESULT SM4DecryptByPin(const u8 *pbyEncryptedData, int nEncryptedDataSize, const char *pszPin,
                            u8 **ppbyPlainData, int *pnPlainDataSize) SMX_CHECK_RESULT;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_SM4_DATA_ENCRYPTION_H_ */
