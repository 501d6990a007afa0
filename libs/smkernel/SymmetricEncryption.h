/* Symmetric encryption with a cipher selector of AlgorithmSelectors.h:
 * one-shot on buffers, FILE to FILE in blocks of BLOCK_SIZE, and random keys.
 *
 * Which selector each operation accepts, with the key and IV it reads:
 *
 *   selector        key  IV  SymEncrypt SymDecrypt SymFileEncrypt SymFileDecrypt GenerateSymKey
 *   5   RC4          16   -   yes        yes        yes            yes            yes
 *   33  3DES-ECB     24   -   yes        yes        no             yes            no
 *   44  3DES-CBC     24   8   yes        yes        yes            yes            yes
 *   426 AES-256-ECB  32   -   no         yes        yes            yes            no
 *   923 SM4-CBC      16  16   no         yes        yes            yes            no
 *
 * The block ciphers pad with PKCS#7. The IV argument comes before the key
 * argument. An IV has no length argument: for 44 and 923 it must point to the
 * cipher's IV length in bytes and must not be NULL (there is no implicit
 * all-zero IV); for the others it is ignored and may be NULL. Keys, IVs and
 * data are borrowed; FILE streams are opened, positioned and closed by the
 * caller. Nothing is handed out on failure. Every buffer that held key
 * material or plaintext is wiped before it is released. */
#ifndef SMKERNEL_SYMMETRIC_ENCRYPTION_H_
#define SMKERNEL_SYMMETRIC_ENCRYPTION_H_

#include <stdio.h>

#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Encrypts nPlainDataSize (at least 1) bytes with selector 5, 33 or 44 and a
 * key of exactly the cipher's length. On success *ppbyEncryptedData receives
 * a new[]-allocated buffer (released by the caller with delete[]) of
 * nPlainDataSize bytes for RC4 and of nPlainDataSize rounded down to a
 * multiple of 8, plus 8, for 3DES; *pnEncryptedDataSize its length.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL or empty data, a negative size,
 * NULL outputs, a selector the operation refuses, a NULL key, a wrong key
 * length or a missing IV; QUZO_E_BAD_ALGID when no loaded provider implements
 * the cipher (RC4 without "legacy"); QUZO_E_ENCRYPT_FAILED when the library
 * fails. */
QUZO_RESULT SymEncrypt(int nSymAlgNID, const u8 *pbyIV, const u8 *pbyKey, int nKeyDataSize,
                       const u8 *pbyPlainData, int nPlainDataSize, u8 **ppbyEncryptedData,
                       int *pnEncryptedDataSize);

/* Decrypts nEncryptedDataSize bytes (pbyEncryptedData may be NULL when it is
 * 0) with any selector of the table. nKeyDataSize must be at least the
 * cipher's key length; the cipher reads its own length from pbyKey. On
 * success *ppbyPlainData receives a new[]-allocated buffer (released by the
 * caller with delete[]) holding the plaintext followed by one zero byte that
 * *pnPlainDataSize does not count.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL outputs, a negative size, NULL
 * data with a positive size, an unknown selector, a NULL or too short key or
 * a missing IV; QUZO_E_BAD_ALGID when no loaded provider implements the
 * cipher; QUZO_E_FAIL when the library has no such cipher;
 * QUZO_E_DECRYPT_FAILED when decryption fails (wrong key, bad padding). */
QUZO_RESULT SymDecrypt(int nSymAlgNID, const u8 *pbyIV, const u8 *pbyKey, int nKeyDataSize,
                       const u8 *pbyEncryptedData, int nEncryptedDataSize, u8 **ppbyPlainData,
                       int *pnPlainDataSize) SMX_CHECK_RESULT;

/* Encrypts the whole content of fpPlainFile (from its start: it is measured
 * and rewound by GetFileSize_Ex) with selector 5, 44, 426 or 923 and a key of
 * exactly the cipher's length, writing the ciphertext to fpEncryptedFile at
 * its current position, which is flushed at the end.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL streams, a selector the
 * operation refuses, a NULL key, a wrong key length or a missing IV; the
 * code of GetFileSize_Ex; QUZO_E_READ_FAULT for an empty plain file or one
 * that ends early or reports an error; QUZO_E_WRITE_FAULT when a write, the
 * final flush or the output stream reports a failure (the output is then
 * incomplete); QUZO_E_ENCRYPT_FAILED when the cipher can't be set up;
 * QUZO_E_FAIL when an encryption step fails. */
QUZO_RESULT SymFileEncrypt(int nSymAlgNID, const u8 *pbyIV, const u8 *pbyKey, int nKeyDataSize,
                           FILE *fpPlainFile, FILE *fpEncryptedFile);

/* Decrypts the whole content of fpEncryptedFile (from its start) with any
 * selector of the table, writing the plaintext to fpPlainFile at its current
 * position, which is flushed at the end. The key as for SymDecrypt.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL streams, an unknown selector, a
 * NULL or too short key or a missing IV; the code of GetFileSize_Ex;
 * QUZO_E_READ_FAULT for an empty encrypted file or one that ends early or
 * reports an error; QUZO_E_WRITE_FAULT as for SymFileEncrypt;
 * QUZO_E_DECRYPT_FAILED when decryption fails (wrong key, bad padding). A
 * failure may leave part of the plaintext written. */
QUZO_RESULT SymFileDecrypt(int nSymAlgNID, const u8 *pbyIV, const u8 *pbyKey, int nKeyDataSize,
                           FILE *fpEncryptedFile, FILE *fpPlainFile) SMX_CHECK_RESULT;

/* Draws a random key: 16 bytes for selector 5; for 44, 24 bytes made of
 * three DES keys with odd parity, none of them weak or semi-weak (FIPS 74).
 * On success *ppbyKey receives a new[]-allocated buffer, which the caller
 * wipes and releases with delete[], and *pnKeySize its length.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL outputs and every other
 * selector; QUZO_E_FAIL when the random generator fails. */
QUZO_RESULT GenerateSymKey(int nSymAlgNID, u8 **ppbyKey, int *pnKeySize);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_SYMMETRIC_ENCRYPTION_H_ */
