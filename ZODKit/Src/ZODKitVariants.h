/* The flat interface of the secure input core, continued: the functions of
 * the customer variants (Morv_, Runo_, Orvane_, Dux_) and a few functions
 * that need no handle.
 *
 * The conventions of ZODKit.h hold: a handle function checks its handle
 * against the registry first (ZOD_E_INVALID_HANDLE for an unknown, released
 * or NULL handle, and nothing else happens), outputs through char** and
 * unsigned char** are new[] allocations owned by the caller (get1, delete[]),
 * handed out on success only; inputs are borrowed. When memory runs out, a
 * function returns QUZO_E_FAIL. Outputs that hold a plain value or key
 * material say so: the caller wipes them (OPENSSL_cleanse) before delete[]. */
#ifndef ZODKIT_SRC_ZODKIT_VARIANTS_H_
#define ZODKIT_SRC_ZODKIT_VARIANTS_H_

#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>

#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* --- Morv_ --------------------------------------------------------------- */

/* Judges the value against a rules text of character-class rules joined by
 * '|' (a rule: five characters for other printable characters, non-printable
 * white space, upper case, lower case and digits; '0' absent, '2' present,
 * else free; no rule means "10111"). Returns 1 or 0 (the verdict), 0xFFFFFFFF
 * when the deciding rule is shorter than five characters, or a code:
 * ZOD_E_INVALID_HANDLE, ZOD_E_VALUE_TOO_SHORT (fewer than nMinLength bytes),
 * QUZO_E_INVALIDARG (NULL rules), a decryption code. */
QUZO_RESULT Morv_isValid(void *pZODHandle, const char *pszRules, int32_t nMinLength);

/* The plain value in *ppbySrcValue (get1; a plain copy: wipe it) and its
 * length; an empty value gives NULL and 0. Returns QUZO_OK,
 * ZOD_E_INVALID_HANDLE, QUZO_E_FAIL (NULL outputs) or a decryption code. */
QUZO_RESULT Morv_GetSrcValue(void *pZODHandle, unsigned char **ppbySrcValue, int *pnSrcValueSize);

/* SM4-CBC with PKCS#7 padding (GB/T 32907) by the kernel's SM4_Encrypt_CBC
 * and SM4_Decrypt_CBC, with their arguments and codes; the decrypted output
 * is plain data (wipe it). */
QUZO_RESULT Morv_SM4_Encrypt(const unsigned char *pbyData, int nDataSize, const unsigned char *pbyIV,
                             int nIVSize, const unsigned char *pbyKey, int nKeySize, unsigned char **ppbyOut,
                             int *pnOutSize);
QUZO_RESULT Morv_SM4_Decrypt(const unsigned char *pbyData, int nDataSize, const unsigned char *pbyIV,
                             int nIVSize, const unsigned char *pbyKey, int nKeySize, unsigned char **ppbyOut,
                             int *pnOutSize);

/* --- Runo_ --------------------------------------------------------------- */

/* Needs no handle: whether the RSA PKCS#1 v1.5 SHA-1 signature (hex) over the
 * bytes of pszPublicKey verifies with the product key, else the test key
 * (RSAPublicKey DER in hex each); *pbIsProduct = true for the product key,
 * false otherwise. Returns QUZO_OK, QUZO_E_INVALIDARG (a NULL argument, hex
 * that is not hex) or QUZO_E_BAD_SIGNATURE. */
QUZO_RESULT Runo_VerifyPublicKey(const char *pszProductVerifyPublicKey, const char *pszTestVerifyPublicKey,
                                 const char *pszPublicKey, const char *pszPublicKeySig, bool *pbIsProduct);

/* Stores the bytes of the text as the server random (no encoding). Returns
 * QUZO_OK, ZOD_E_INVALID_HANDLE or QUZO_E_INVALIDARG (NULL or empty text);
 * every failure clears a stored server random. */
QUZO_RESULT Runo_SetServerRandom(void *pZODHandle, const char *pszServerRandom);

/* The value in a 128-byte PKCS#1 v1.5 type-2 block whose padding string
 * starts with the server random's length ("%02d") and its bytes, encrypted
 * to an RSA-1024 key without further padding (RSA), or to a 64-byte SM2 key
 * (SM2, x1 || y1 || C3 || C2); the key in hex, the output one-line Base64
 * in *ppszOut. Returns QUZO_OK, ZOD_E_INVALID_HANDLE, ZOD_E_NO_VALUE,
 * ZOD_E_NO_SERVER_RANDOM, ZOD_E_NO_PUBLIC_KEY, ZOD_E_PADDING_LENGTH (room
 * for fewer than 8 random fill bytes), QUZO_E_INVALIDARG, or an encryption
 * code (QUZO_E_ENCRYPT_FAILED for an RSA key of another size). */
QUZO_RESULT Runo_GetRSAEncryptedValue(void *pZODHandle, const char *pszPublicKey, char **ppszOut);
QUZO_RESULT Runo_GetSM2EncryptedValue(void *pZODHandle, const char *pszPublicKey, char **ppszOut);

/* MD5(salt || value) as 32 upper-case hex digits in *ppszOut. Returns
 * QUZO_OK, ZOD_E_INVALID_HANDLE, ZOD_E_NO_SERVER_RANDOM (NULL or empty salt,
 * NULL output), ZOD_E_NO_VALUE or a decryption code. */
QUZO_RESULT Runo_GetPasswordHashWithSalt(void *pZODHandle, const char *pszSalt, char **ppszOut);

/* *pnStrength = 0 for a weak value (dictionary, alphabet or keyboard walk),
 * else the number of classes among lower case, upper case, digits and other
 * printable characters in it, at most 3. Returns QUZO_OK,
 * ZOD_E_INVALID_HANDLE, QUZO_E_INVALIDARG or ZOD_E_NO_VALUE. */
QUZO_RESULT Runo_GetPasswordStrength(void *pZODHandle, int *pnStrength);

/* --- Dux_ ---------------------------------------------------------------- */

/* The device information text encrypted like GetEncryptedValue with SM4-CBC
 * under the session key of the server and client randoms (output type 1);
 * pszIgnored is not read. Returns QUZO_OK, ZOD_E_INVALID_HANDLE,
 * QUZO_E_INVALIDARG, ZOD_E_NO_SERVER_RANDOM or a kernel code. */
QUZO_RESULT Dux_GetDeviceInfoSM2EncryptedValue(void *pZODHandle, const char *pszIgnored,
                                               const char *pszDeviceInfo, char **ppszOut);

/* --- Orvane_ ------------------------------------------------------------- */

/* SM2 encryption (x1 || y1 || C3 || C2) of the value followed by nRandomSize
 * bytes of pbyRandom, to the public key given as 128 hex digits; one-line
 * Base64 in *ppszOut. Returns QUZO_OK, ZOD_E_INVALID_HANDLE,
 * QUZO_E_INVALIDARG (NULL key or output, a bad random size, a key that is
 * not 64 bytes), ZOD_E_NO_VALUE or an encryption code. */
QUZO_RESULT Orvane_Sm2EncryptValue(void *pZODHandle, const char *pszPublicKey, const unsigned char *pbyRandom,
                                   int32_t nRandomSize, char **ppszOut);

/* --- Functions without a handle ------------------------------------------ */

/* *pIsMatch = whether the whole of pszString matches the ECMAScript pattern
 * pszReg (bounded as CheckRegexMatch is). Returns QUZO_OK, QUZO_E_INVALIDARG
 * or ZOD_E_REGEX_FAILED (*pIsMatch untouched). */
QUZO_RESULT CheckStringMatchRegex(const char *pszString, const char *pszReg, bool *pIsMatch);

/* The whole content of the open file `fp` (read from its start) in a new[]
 * buffer of size + 1 bytes, zero-terminated, in *ppbyContent (get1) with the
 * size in *pnContentSize. Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL
 * argument; QUZO_E_READ_FAULT for a stream that cannot seek or tell its size
 * (a pipe), a file of INT32_MAX bytes or more, or a read that delivers fewer
 * bytes than the size. */
QUZO_RESULT ReadFileSimple(FILE *fp, unsigned char **ppbyContent, int *pnContentSize);

/* Verifies the RSA PKCS#1 v1.5 SHA-1 signature, Base64 text in the file
 * pszPKCS1SigFilePath, over the whole file pszSrcFilePath with the key of
 * the Base64 DER certificate pszBase64VerifyCert. Returns QUZO_OK;
 * QUZO_E_INVALIDARG for a NULL argument or a file that cannot be opened;
 * ReadFileSimple's codes; RSA_VerifyFileSignature_PKCS1's codes
 * (QUZO_E_BAD_SIGNATURE when it does not verify). */
QUZO_RESULT VerifyPluginFileSignature(const char *pszSrcFilePath, const char *pszPKCS1SigFilePath,
                                      const char *pszBase64VerifyCert);

/* The 2 * nDataSize upper-case hex digits of the bytes, in a new[] text
 * (get1) in *ppszOut; a size below 1 or NULL bytes give the empty text.
 * Nothing happens for a NULL ppszOut; when memory runs out *ppszOut is set
 * to NULL. Writes no trace line. */
void EncodeHexString(const unsigned char *pbyData, int nDataSize, char **ppszOut);

/* The bytes of a Base64 text (characters outside the alphabet skipped) as
 * upper-case hex in *ppszHex (get1). Returns QUZO_OK; QUZO_E_INVALIDARG for
 * a NULL argument; QUZO_E_FAIL when the text can't be decoded. */
QUZO_RESULT Base64ToHex(const char *pszBase64, char **ppszHex);

#ifdef __cplusplus
}  // extern "C"

/* SM3 (GB/T 32905) of nDataSize bytes, or with a certificate given as Base64
 * DER SM3(Z || data), Z being the hash of the default user identity and the
 * certificate's SM2 public key (GB/T 32918.2 §5.5); the 32-byte digest as
 * Base64 (ATL_BASE64_FLAG_NONE) in *ppszBase64Hash (get1).
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL data or output or a size below
 * 1; the Base64 codec's code; GetPublicKeyXYFromSM2Cert's code (QUZO_E_FAIL
 * for a certificate without an SM2 key); the kernel's SM3 code.
 *
 * The kernel's CalculateSM3Hash (libs/smkernel/SM3ZHashing.h) has C linkage
 * and six arguments; this four-argument form is a C++ overload of the same
 * name, so both are visible together and a call picks one by its argument
 * count. */
QUZO_RESULT CalculateSM3Hash(const unsigned char *pbyData, int nDataSize, const char *pszBase64Cert,
                             char **ppszBase64Hash);
#endif

#endif /* ZODKIT_SRC_ZODKIT_VARIANTS_H_ */
