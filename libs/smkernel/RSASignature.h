/* RSA signatures of data and of whole files in the PKCS#1 v1.5 form
 * (RSASSA-PKCS1-v1_5, RFC 8017 §8.2: a DigestInfo of the hash padded with
 * block type 1), and their verification with a certificate.
 *
 * The hash is chosen by a selector of AlgorithmSelectors.h: 4 MD5, 64 SHA-1,
 * 672 SHA-256, 673 SHA-384, 674 SHA-512, 922 SM3. The DigestInfo names that
 * hash with NULL parameters (for SM3 the identifier 1.2.156.10197.1.401,
 * GB/T 35276), so a signature is byte-equal to the package's RSA_sign where
 * the package knows the hash. A signature has k bytes, k the modulus length;
 * no minimum key size is imposed, but the key must be long enough for the
 * padded DigestInfo. Files are read from their start whatever their
 * position (CalculateFileHash). Verification checks neither key usage nor
 * validity nor chain of the certificate.
 *
 * Every pointer argument is required (NULL is QUZO_E_INVALIDARG) and every
 * length must not be negative; data of length 0 is signed over the hash of
 * the empty message. Inputs are borrowed. Outputs are new[] buffers owned by
 * the caller (delete[]) and are handed out only on success. */
#ifndef SMKERNEL_RSA_SIGNATURE_H_
#define SMKERNEL_RSA_SIGNATURE_H_

#include <openssl/types.h>
#include <stdio.h>

#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Signs the nSrcDataSize bytes at pbySrcData with the private key `rsa`
 * (borrowed). On success *ppbySignature receives the k-byte signature and
 * *pnSignatureSize k.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or a negative size;
 * QUZO_E_BAD_ALGID for an unknown selector; QUZO_E_FAIL when the key can't
 * sign (no private part, too small for the DigestInfo). */
QUZO_RESULT RSA_SignData_PKCS1_ByPrivateKey(const u8 *pbySrcData, int nSrcDataSize, RSA *rsa, int nHashNID,
                                            u8 **ppbySignature, int *pnSignatureSize);

/* As RSA_SignData_PKCS1_ByPrivateKey with the private key and certificate
 * of the PKCS#12 stream fpPFX (read from its position) and its password;
 * the certificate must allow digitalSignature.
 * Returns its codes; the code of ParsePFXFile (unreadable file, wrong
 * password); QUZO_E_KEY_USAGE when the certificate lacks digitalSignature
 * or the key-usage extension; QUZO_E_FAIL when the key is not RSA. */
QUZO_RESULT RSA_SignData_PKCS1_ByPFX(const u8 *pbySrcData, int nSrcDataSize, FILE *fpPFX,
                                     const char *pszPFXPwd, int nHashNID, u8 **ppbySignature,
                                     int *pnSignatureSize);

/* As RSA_SignData_PKCS1_ByPFX, handing out the signature as Base64 text
 * (Base64EncodeEx with dwFlags) in *ppszBase64Signature, and its length in
 * *pnBase64SignatureSize unless that is NULL. Returns its codes and those
 * of Base64EncodeEx. */
QUZO_RESULT RSA_SignData_PKCS1(const u8 *pbySrcData, int nSrcDataSize, FILE *fpPFX, const char *pszPFXPwd,
                               int nHashNID, unsigned long dwFlags, char **ppszBase64Signature,
                               int *pnBase64SignatureSize);

/* The three signers above over the whole content of fpSourceFile; also
 * QUZO_E_READ_FAULT (and the other codes of CalculateFileHash) when the file
 * can't be read. RSA_SignFile_PKCS1 hands out the text alone. */
QUZO_RESULT RSA_SignFile_PKCS1_ByPrivateKey(FILE *fpSourceFile, RSA *rsa, int nHashNID, u8 **ppbySignature,
                                            unsigned int *pnSignatureSize);
QUZO_RESULT RSA_SignFile_PKCS1_ByPFX(FILE *fpSourceFile, FILE *fpPFX, const char *pszPFXPwd, int nHashNID,
                                     u8 **ppbySignature, unsigned int *pnSignatureSize);
QUZO_RESULT RSA_SignFile_PKCS1(FILE *fpSourceFile, FILE *fpPFX, const char *pszPFXPwd, int nHashNID,
                               unsigned long dwFlags, char **ppszBase64Signature);

/* Verifies the nSignatureSize bytes at pbySignature as the signature of the
 * nSrcDataSize bytes at pbySrcData with the RSA key of pX509Cert (borrowed).
 * Returns QUZO_OK when it matches; QUZO_E_INVALIDARG for a NULL pointer or a
 * negative size; QUZO_E_FAIL for an unknown selector, a certificate without
 * public key or with a key that is not RSA; QUZO_E_BAD_SIGNATURE when the
 * signature does not match (other data or key, a DigestInfo of another hash,
 * a length other than k). */
QUZO_RESULT RSA_VerifyDataSignature_PKCS1_ByX509(const u8 *pbySrcData, int nSrcDataSize, X509 *pX509Cert,
                                                 int nHashNID, const u8 *pbySignature,
                                                 int nSignatureSize) SMX_CHECK_RESULT;

/* As RSA_VerifyDataSignature_PKCS1_ByX509 with the certificate given as the
 * nDERCertSize DER bytes at pbyDERCert; QUZO_E_FAIL also when they are not a
 * DER certificate. */
QUZO_RESULT RSA_VerifyDataSignature_DERPKCS1_ByDERCert(const u8 *pbySrcData, int nSrcDataSize,
                                                       const u8 *pbyDERCert, int nDERCertSize, int nHashNID,
                                                       const u8 *pbySignature,
                                                       int nSignatureSize) SMX_CHECK_RESULT;

/* As RSA_VerifyDataSignature_DERPKCS1_ByDERCert with the certificate DER and
 * the signature given as zero-terminated Base64 texts (Base64Utility.h);
 * QUZO_E_BASE64_DECODE_FAILED also for an empty text. */
QUZO_RESULT RSA_VerifyDataSignature_PKCS1(const u8 *pbySrcData, int nSrcDataSize,
                                          const char *pszBase64CertContent, int nHashNID,
                                          const char *pszBase64Signature) SMX_CHECK_RESULT;

/* The three verifications above over the whole content of fpSourceFile.
 * They differ from the data forms only in the hashing step: its code is
 * passed up (QUZO_E_BAD_ALGID for an unknown selector, QUZO_E_READ_FAULT when
 * the file can't be read). */
QUZO_RESULT RSA_VerifyFileSignature_PKCS1_ByX509(FILE *fpSourceFile, X509 *pX509Cert, int nHashNID,
                                                 const u8 *pbySignature, int nSignatureSize) SMX_CHECK_RESULT;
QUZO_RESULT RSA_VerifyFileSignature_PKCS1_ByDERCertContent(FILE *fpSourceFile, const u8 *pbyDERCert,
                                                           int nDERCertSize, int nHashNID,
                                                           const u8 *pbySignature,
                                                           int nSignatureSize) SMX_CHECK_RESULT;
QUZO_RESULT RSA_VerifyFileSignature_PKCS1(FILE *fpSourceFile, const char *pszBase64CertContent, int nHashNID,
                                          const char *pszBase64Signature) SMX_CHECK_RESULT;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_RSA_SIGNATURE_H_ */
