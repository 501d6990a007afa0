/* SM2 signatures (GB/T 32918.2) of a byte buffer or of a whole stream, in
 * two forms:
 *
 *   raw:           r || s, 32 bytes each, big-endian (64 bytes);
 *   PKCS#1-style:  Base64 text of the raw form (type 1) or of its DER
 *                  SEQUENCE { INTEGER r, INTEGER s } (type 2, "SM2Q1" of
 *                  GB/T 35276, SM2Q1Coder.h: 70 to 72 bytes as written unless
 *                  a half starts with zero octets, 66 to 72 accepted).
 *
 * The digest e is SM3(M), or with bWithZ SM3(Z || M) with Z of the signer's
 * public key and the default user identity "1234567812345678"
 * (SM3ZHashing.h); signer and verifier must agree on bWithZ. The signing key
 * is an SM2_KEY_PAIR held by the caller, or the one in an SM2 key container
 * file (Base64 text of an SM2_PFX, SMFileCertOperations.h) opened with a PIN;
 * a container's certificate must carry the digitalSignature key usage.
 * Verification takes the public key as X and Y, or from a certificate (PEM or
 * DER) whose validity, chain and key usage are not examined.
 *
 * Every function returns a kernel result code and writes one trace line per
 * step. Pointers are borrowed for the call. Outputs are new[] arrays handed
 * out only on success; the caller owns them and releases them with delete[].
 * Streams are opened and closed by the caller and read whole from their
 * start; they stay open on every path. Nothing is shared between calls: any
 * thread may call, as long as no other thread uses the same stream. */
#ifndef SMKERNEL_SM2_SIGNATURE_H_
#define SMKERNEL_SM2_SIGNATURE_H_

#include <stdbool.h>
#include <stdio.h>

#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"
#include "libs/smkernel/SMFileCertOperations.h"

#ifdef __cplusplus
extern "C" {
#endif

/* fSignatureEncodedType of the PKCS#1-style signers. */
#define SM2_SIGNATURE_ENCODED_RAW_RS 1ul /* r || s, 64 bytes */
#define SM2_SIGNATURE_ENCODED_SM2Q1 2ul  /* DER SEQUENCE { r, s } */

/* Signs the nDataSize bytes at pbyData (NULL allowed when nDataSize is 0)
 * with the key pair's private key; Z, with bWithZ, comes from its X and Y.
 * The key pair's three buffers must hold 32 bytes each (nPrivateKeySize,
 * nPublicKeyXSize and nPublicKeyYSize of 32). *ppbySignature receives the new
 * 64-byte r || s, *pnSignatureSize 64. A new random k is drawn for every
 * signature, so two signatures of the same data differ.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer, a negative size,
 * NULL data with a positive size or a key-pair size other than 32; the codes
 * of CalculateSM3Hash; QUZO_E_FAIL when signing fails (a private key outside
 * 1..n-2). */
QUZO_RESULT SignData_Raw_ByKeyPair(const u8 *pbyData, int nDataSize, const SM2_KEY_PAIR *pKeyPair,
                                   u8 **ppbySignature, int *pnSignatureSize, bool bWithZ);

/* As SignData_Raw_ByKeyPair over the whole of fpSourceFile, hashed in blocks
 * of BLOCK_SIZE (CalculateSM3FileHashEx, whose codes it also returns). */
QUZO_RESULT SignFile_Raw_ByKeyPair(FILE *fpSourceFile, const SM2_KEY_PAIR *pKeyPair, u8 **ppbySignature,
                                   int *pnSignatureSize, bool bWithZ);

/* As SignData_Raw_ByKeyPair with the key of the container file fpSM2PFXFile
 * (Base64 text of an SM2_PFX, read whole from its start) opened with the
 * zero-terminated pszPIN. The container's certificate is checked for the
 * digitalSignature key usage before the PIN is used; the decrypted key pair
 * is wiped and released on every path.
 * Returns, besides the codes of SignData_Raw_ByKeyPair: QUZO_E_INVALIDARG for
 * a NULL stream or PIN; the codes of GetFileSize_Ex; QUZO_E_READ_FAULT when
 * reading the container fails; the codes of Base64DecodeEx;
 * QUZO_E_BAD_SM2PFX when it is no SM2_PFX; QUZO_E_KEY_USAGE (or the other
 * codes of CheckCertKeyUsage) when its certificate lacks digitalSignature;
 * QUZO_E_PIN_DECRYPT_FAILED when the key pair cannot be opened with the PIN. */
QUZO_RESULT SignData_Raw_BySM2PFX(const u8 *pbyData, int nDataSize, FILE *fpSM2PFXFile, const char *pszPIN,
                                  u8 **ppbySignature, int *pnSignatureSize, bool bWithZ);

/* As SignData_Raw_BySM2PFX over the whole of fpSourceFile; a container file
 * that delivers fewer bytes than it measured is a QUZO_E_READ_FAULT too. */
QUZO_RESULT SignFile_Raw_BySM2PFX(FILE *fpSourceFile, FILE *fpSM2PFXFile, const char *pszPIN,
                                  u8 **ppbySignature, int *pnSignatureSize, bool bWithZ);

/* Signs as SignData_Raw_ByKeyPair, then hands out the signature as Base64
 * text (Base64EncodeEx with dwBase64Flags: ATL_BASE64_FLAG_NONE, _NOPAD or
 * _NOCRLF) of the raw r || s (fSignatureEncodedType 1) or of its SM2Q1 DER
 * (2): *ppszSignature receives the new zero-terminated text, *pnSignatureLen
 * its length in characters. The type is examined after signing, so every
 * failure of signing comes first.
 * Returns the codes of the raw signer; QUZO_E_INVALIDARG for another type or
 * a rejected Base64 flag; the codes of Encode_SM2Q1 and Base64EncodeEx. */
QUZO_RESULT SignData_PKCS1_ByKeyPair(const u8 *pbyData, int nDataSize, const SM2_KEY_PAIR *pKeyPair,
                                     char **ppszSignature, int *pnSignatureLen, unsigned long dwBase64Flags,
                                     bool bWithZ, unsigned long fSignatureEncodedType);

/* As SignData_PKCS1_ByKeyPair with the key of a container file and its PIN
 * (SignData_Raw_BySM2PFX): a wrong PIN fails before the type is examined. */
QUZO_RESULT SignData_PKCS1_BySM2PFX(const u8 *pbyData, int nDataSize, FILE *fpSM2PFXFile, const char *pszPIN,
                                    char **ppszSignature, int *pnSignatureLen, unsigned long dwBase64Flags,
                                    bool bWithZ, unsigned long fSignatureEncodedType);

/* As SignData_PKCS1_ByKeyPair over the whole of fpSourceFile. */
QUZO_RESULT SignFile_PKCS1_ByKeyPair(FILE *fpSourceFile, const SM2_KEY_PAIR *pKeyPair, char **ppszSignature,
                                     int *pnSignatureLen, unsigned long dwBase64Flags, bool bWithZ,
                                     unsigned long fSignatureEncodedType);

/* As SignData_PKCS1_BySM2PFX over the whole of fpSourceFile. */
QUZO_RESULT SignFile_PKCS1_BySM2PFX(FILE *fpSourceFile, FILE *fpSM2PFXFile, const char *pszPIN,
                                    char **ppszSignature, int *pnSignatureLen, unsigned long dwBase64Flags,
                                    bool bWithZ, unsigned long fSignatureEncodedType);

/* Verifies the raw signature r || s (nRawSignatureRSSize must be 64) over the
 * nDataSize bytes at pbyData (NULL allowed when nDataSize is 0) with the
 * public key (pbyPublicKeyX, pbyPublicKeyY), 32 bytes each.
 * Returns QUZO_OK when it verifies; QUZO_E_INVALIDARG for a NULL pointer, a
 * negative size, NULL data with a positive size, or a signature size other
 * than 64; the codes of CalculateSM3Hash; QUZO_E_FAIL when the signature does
 * not verify (or the key is no point of the curve). */
QUZO_RESULT VerifySignature_Raw(const u8 *pbyData, int nDataSize, const u8 *pbyPublicKeyX,
                                const u8 *pbyPublicKeyY, const u8 *pbyRawSignatureRS, int nRawSignatureRSSize,
                                bool bWithZ) SMX_CHECK_RESULT;

/* As VerifySignature_Raw over the whole of fpSourceFile (the codes of
 * CalculateSM3FileHashEx too). */
QUZO_RESULT VerifyFileSignature_Raw(FILE *fpSourceFile, const u8 *pbyPublicKeyX, const u8 *pbyPublicKeyY,
                                    const u8 *pbyRawSignatureRS, int nRawSignatureRSSize,
                                    bool bWithZ) SMX_CHECK_RESULT;

/* Verifies a PKCS#1-style signature given as bytes (nSignatureSize 64: raw
 * r || s; 66 to 72: SM2Q1 DER) over the data with the public key of the
 * certificate (nCertSize bytes of PEM or DER). The size is judged before the
 * certificate is read.
 * Returns QUZO_OK when it verifies; QUZO_E_INVALIDARG for a NULL pointer or a
 * negative size; QUZO_E_BAD_SIGNATURE for a signature of another size; the
 * codes of Decode_SM2Q1 and of GetPublicKeyXYFromSM2Cert (QUZO_E_FAIL for an
 * unreadable or non-EC certificate); the codes of VerifySignature_Raw
 * (QUZO_E_FAIL when the signature does not verify). */
QUZO_RESULT VerifySignature_DERPKCS1_ByCert(const u8 *pbyData, int nDataSize, const u8 *pbyCert,
                                            int nCertSize, const u8 *pbySignature, int nSignatureSize,
                                            bool bWithZ) SMX_CHECK_RESULT;

/* As VerifySignature_DERPKCS1_ByCert with the certificate and the signature
 * given as Base64 text (nBase64CertLen and nBase64SignatureLen characters),
 * decoded first (the codes of Base64DecodeEx). */
QUZO_RESULT VerifySignature_PKCS1_ByCert(const u8 *pbyData, int nDataSize, const char *pszBase64Cert,
                                         int nBase64CertLen, const char *pszBase64PKCS1Signature,
                                         int nBase64SignatureLen, bool bWithZ) SMX_CHECK_RESULT;

/* As VerifySignature_PKCS1_ByCert over the whole of fpSourceFile. */
QUZO_RESULT VerifyFileSignature_PKCS1_ByCert(FILE *fpSourceFile, const char *pszBase64Cert,
                                             int nBase64CertLen, const char *pszBase64PKCS1Signature,
                                             int nBase64SignatureLen, bool bWithZ) SMX_CHECK_RESULT;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_SM2_SIGNATURE_H_ */
