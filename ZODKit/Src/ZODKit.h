/* The flat function interface of the secure input core.
 *
 * A handle is an opaque value made by InitializeZODHandle. Every handle
 * function first checks it against the registry of live handles: an unknown,
 * released or NULL handle gives ZOD_E_INVALID_HANDLE and nothing else
 * happens. The crypto kernel runs while at least one handle lives.
 *
 * Buffers and texts handed out through char** or unsigned char** arguments
 * are new[] allocations owned by the caller (get1), who releases each once
 * with delete[]; texts end with a zero byte. Nothing is handed out on a
 * failure. Handle values are never reused within the process. The functions
 * may be called from any thread; calls on one handle run one at a time.
 * When memory runs out, a function returns QUZO_E_FAIL and leaves the handle
 * as any failure of that function does. */
#ifndef ZODKIT_SRC_ZODKIT_H_
#define ZODKIT_SRC_ZODKIT_H_

#include <stdbool.h>
#include <stdint.h>

#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Makes a new handle with a fresh session key and client random and stores
 * it in *ppZODHandle; the first live handle starts the crypto kernel.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL ppZODHandle; QUZO_E_FAIL
 * when the random generator failed (nothing is registered then). */
QUZO_RESULT InitializeZODHandle(void **ppZODHandle);

/* Releases a handle, wiping its secrets; the last one stops the kernel.
 * Returns QUZO_OK or ZOD_E_INVALID_HANDLE (also for a second release). */
QUZO_RESULT UninitializeZODHadle(void *pZODHandle);

/* Stores the server random given as Base64 of 16 bytes. Returns QUZO_OK,
 * ZOD_E_INVALID_HANDLE, QUZO_E_INVALIDARG, ZOD_E_SERVER_RANDOM_SIZE or a
 * Base64 code; every failure clears a stored server random. */
QUZO_RESULT SetServerRandom(void *pZODHandle, const char *pszServerRandom);

/* As SetServerRandom, with the 16 bytes given as 31 or 32 hex digits. */
QUZO_RESULT SetHexServerRandom(void *pZODHandle, const char *pszServerRandom);

/* Stores (or, for NULL or "", clears) the handle's regular expression.
 * Returns QUZO_OK or ZOD_E_INVALID_HANDLE. */
QUZO_RESULT SetMatchReg(void *pZODHandle, const char *pszMatchReg);

/* Appends nInsertedContentSize bytes (borrowed) to the protected value.
 * Returns QUZO_OK, ZOD_E_INVALID_HANDLE, QUZO_E_INVALIDARG (NULL, a count
 * below 1, a zero byte, or a value that would pass 1,024 bytes) or
 * QUZO_E_ENCRYPT_FAILED; a failure leaves the value unchanged. */
QUZO_RESULT InsertCharacter(void *pZODHandle, const unsigned char *pbyInsertedContent,
                            int nInsertedContentSize);

/* Removes the value's last byte (nothing for an empty value). Returns
 * QUZO_OK, ZOD_E_INVALID_HANDLE or QUZO_E_FAIL. */
QUZO_RESULT DeleteCharacter(void *pZODHandle);

/* Empties the value. Returns QUZO_OK or ZOD_E_INVALID_HANDLE. */
QUZO_RESULT ClearAllCharacters(void *pZODHandle);

/* *pnInputCharactersLength = bytes inserted minus bytes deleted. Returns
 * QUZO_OK, ZOD_E_INVALID_HANDLE or QUZO_E_INVALIDARG. */
QUZO_RESULT GetInputCharacterLength(void *pZODHandle, int *pnInputCharactersLength);

/* *pIsMatch = 1 when both handles hold the same value, else 0, comparing only
 * ciphertexts. Returns QUZO_OK, ZOD_E_INVALID_HANDLE (either handle; *pIsMatch
 * is then left alone), QUZO_E_INVALIDARG or ZOD_E_NO_VALUE (either value
 * empty). */
QUZO_RESULT CheckInputValueMatch(void *pSrcZODHandle, void *pDstZODHandle, unsigned char *pIsMatch);

/* As CheckInputValueMatch, comparing plain copies inside the call; two empty
 * values match. */
QUZO_RESULT TMP_CheckInputValueMatch(void *pSrcZODHandle, void *pDstZODHandle, unsigned char *pIsMatch);

/* The value (outputValueType 1) or the Base64 of its SHA-1 (2) encrypted
 * under the session key of the server and client randoms: SM4-CBC for a
 * non-zero cipherType, 3DES-CBC for 0; one line of Base64 handed out in
 * *ppszEncryptedValue (get1). Returns QUZO_OK, ZOD_E_INVALID_HANDLE,
 * ZOD_E_NO_VALUE, ZOD_E_NO_SERVER_RANDOM, ZOD_E_UNKNOWN_OUTPUT_TYPE or a
 * kernel code. */
QUZO_RESULT GetEncryptedValue(void *pZODHandle, int cipherType, int outputValueType,
                              char **ppszEncryptedValue);

/* The PIN block encrypted to the hex public key and then under the session
 * key (cipherType 1: SM2 and SM4, else RSA and 3DES); Base64 in *ppszOut. */
QUZO_RESULT GetEncryptedValueWithPinPublicKey(void *pZODHandle, int cipherType, const char *pszPinPublicKey,
                                              char **ppszOut);

/* The handle's client random encrypted to the server's public key (SM2, as
 * x || y || C3 || C2, for a non-zero cipherType; RSA PKCS#1 for 0), the key
 * given as Base64 (nStringType 0) or hex; Base64 in *ppszOut. */
QUZO_RESULT GetEncryptedClientRandom(void *pZODHandle, int cipherType, const char *pszPublicKey,
                                     int nStringType, char **ppszOut);

/* As GetEncryptedClientRandom, with C2 before C3 for cipherType 1. */
QUZO_RESULT GetEncryptedClientRandomC1C2C3(void *pZODHandle, int cipherType, const char *pszPublicKey,
                                           int nStringType, char **ppszOut);

/* The SM3-based hash value of the data (borrowed), Base64 with line breaks,
 * in *ppszOut. */
QUZO_RESULT GetBase64InputHashValue(void *pZODHandle, const unsigned char *pbyData, int nDataSize,
                                    char **ppszOut);

/* The strength verdict the page asks for: pResult[0] = value length,
 * pResult[1] = 1 when the whole value matches pszMatchReg, pResult[2] = the
 * weak-password verdict (1 weak, 0 not, -1 not decidable); pResult must have
 * three entries (nCount is not read). Returns the weak-password verdict, or a
 * failure code read as a signed 32-bit number and widened: ZOD_E_INVALID_HANDLE
 * (-536805375), ZOD_E_REGEX_FAILED for a pattern that does not compile,
 * QUZO_E_INVALIDARG; an empty value gives 0 with ZOD_E_NO_VALUE in all three
 * entries. */
int64_t getPasswordVerifyResult(void *pZODHandle, const char *pszMatchReg, int64_t *pResult, int nCount);

/* *pIsMatch = whether the whole value matches pszMatchReg. Returns QUZO_OK,
 * ZOD_E_INVALID_HANDLE, QUZO_E_INVALIDARG, ZOD_E_NO_VALUE or
 * ZOD_E_REGEX_FAILED (*pIsMatch untouched). */
QUZO_RESULT CheckCharactersMatchReg(void *pZODHandle, const char *pszMatchReg, bool *pIsMatch);

/* The same with the handle's own expression (SetMatchReg); without one,
 * QUZO_OK and *pIsMatch untouched. */
QUZO_RESULT CheckCharactersMatchSelfReg(void *pZODHandle, bool *pIsMatch);

/* The eight character-class attributes of the value into pAttributes
 * (nCount must be 8). Returns QUZO_OK, ZOD_E_INVALID_HANDLE or
 * QUZO_E_INVALIDARG. */
QUZO_RESULT GetCipherAttributes(void *pZODHandle, int *pAttributes, int nCount);

#ifdef __cplusplus
}
#endif

#endif /* ZODKIT_SRC_ZODKIT_H_ */
