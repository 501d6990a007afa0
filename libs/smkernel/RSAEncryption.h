/* RSA encryption of short byte strings with PKCS#1 v1.5 encryption padding
 * (RFC 8017 §7.2, block type 2), for wrapping and unwrapping the content key
 * of the RSA CMS envelope.
 *
 * Every operation refuses moduli below 1024 bits (k < 128 bytes, k the
 * modulus length) before any RSA computation. At most k - 11 bytes can be
 * encrypted. Keys and certificates are borrowed: the caller keeps and
 * releases what it passes in. Outputs are new[] buffers owned by the caller
 * (release with delete[]; wipe a decrypted one first) and are handed out only
 * on success. */
#ifndef SMKERNEL_RSA_ENCRYPTION_H_
#define SMKERNEL_RSA_ENCRYPTION_H_

#include <openssl/types.h>

#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Encrypts the nPlainDataSize bytes at pbyPlainData (non-NULL; 0 bytes
 * allowed) to the RSA key pEvpPubKey (a public or a private key; only its
 * public part is used). Fresh random padding makes every ciphertext
 * different. On success *ppbyEncryptedData receives a buffer of k bytes, the
 * big-endian ciphertext, and *pnEncryptedDataSize k.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or a negative size;
 * QUZO_E_ENCRYPT_FAILED for a key that is not RSA, a modulus below 1024
 * bits, more than k - 11 bytes of data, or a failure of the library. */
QUZO_RESULT RSAEncrypt(EVP_PKEY *pEvpPubKey, const u8 *pbyPlainData, int nPlainDataSize,
                       u8 **ppbyEncryptedData, int *pnEncryptedDataSize);

/* Decrypts the nEncryptedDataSize bytes at pbyEncryptedData with the RSA
 * private key pEvpPrivKey. On success *ppbyPlainData receives a buffer of k
 * bytes holding the plaintext at its start and zeros after it, and
 * *pnPlainDataSize the plaintext length (at least 1).
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or a negative size;
 * QUZO_E_DECRYPT_FAILED for a key that is not RSA, a modulus below 1024 bits,
 * a ciphertext that does not decrypt with a valid padding (wrong key, altered
 * bytes) or that decrypts to an empty plaintext. */
QUZO_RESULT RSADecrypt(EVP_PKEY *pEvpPrivKey, const u8 *pbyEncryptedData, int nEncryptedDataSize,
                       u8 **ppbyPlainData, int *pnPlainDataSize) SMX_CHECK_RESULT;

/* As RSAEncrypt with the public key of the certificate pX509Cert
 * (borrowed), which must allow keyEncipherment.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or a negative size;
 * the code of CheckX509KeyUsage (QUZO_E_KEY_USAGE without a key-usage
 * extension or without keyEncipherment) before anything is encrypted;
 * QUZO_E_FAIL for a certificate without a usable public key; the codes of
 * RSAEncrypt. */
QUZO_RESULT RSAEncryptByX509(X509 *pX509Cert, const u8 *pbyPlainData, int nPlainDataSize,
                             u8 **ppbyEncryptedData, int *pnEncryptedDataSize);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_RSA_ENCRYPTION_H_ */
