/* RSA signatures in PKCS#7 SignedData form (RFC 2315 §9): one signer, the
 * signer's certificate included, no signed attributes, PKCS#1 v1.5
 * signatures (RFC 8017 §8.2) of the content's hash.
 *
 * Data is signed attached (the content inside) or detached with the
 * crypto library's PKCS#7 code through smx::PKCS7_sign_ex, and verified with
 * its PKCS7_verify; whole files are signed detached with the kernel's own
 * SignedData writer around a PKCS#1 signature of the file's hash
 * (PKCS7Signature*.h, RSASignature.h) and verified with its reader. SignedData
 * typed sm-pkcs7-signedData (1.2.156.10197.6.1.4.2.2) is read like
 * signedData. The signer's certificate chain is never verified here, nor its
 * validity period.
 *
 * Hash selectors (nHashNID, AlgorithmSelectors.h): data signing takes 64
 * (SHA-1), 672, 673 and 674 (SHA-256/384/512); file signing also 4 (MD5).
 *
 * Kernel operations return result codes (ResultCodes.h) and write one trace
 * line per step. Outputs are new[] allocations handed out only on success,
 * owned by the caller (delete[]); library objects and FILE streams are
 * borrowed for the call. */
#ifndef SMKERNEL_RSA_PKCS7_SIGNATURE_H_
#define SMKERNEL_RSA_PKCS7_SIGNATURE_H_

#include <openssl/types.h>
#include <stdbool.h>
#include <stdio.h>

#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Checks every signer of the SignedData `p7` over its content: `content` for
 * a detached one, NULL for an attached one (the caller's BIO is left usable).
 * Each signer's certificate is looked up among the SignedData's certificates
 * by issuer and serial number; no chain is verified. In the crypto library's
 * manner: returns 0 when every signer verified, -1 otherwise with the reason
 * on the calling thread's error queue (no content, content given twice, no
 * signers, a certificate not found, a signature that fails). */
int PKCS7_verify_signature(PKCS7 *p7, BIO *content) SMX_CHECK_RESULT;

/* Signs the `length` bytes at `data` with `key` for `certificate` (which must
 * carry digitalSignature) and hands out the DER SignedData in *der (caller
 * owns) with its size in *derLength; `attached` puts the content inside.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or a negative
 * length; QUZO_E_KEY_USAGE for a certificate without digitalSignature;
 * QUZO_E_FAIL for another nHashNID, a key that does not match the
 * certificate or a library failure. */
QUZO_RESULT RSA_SignData_PKCS7_ByKeyPair(const u8 *data, int length, X509 *certificate, EVP_PKEY *key,
                                         int nHashNID, bool attached, u8 **der, int *derLength);

/* As RSA_SignData_PKCS7_ByKeyPair with the key and certificate of the
 * PKCS#12 file `pfxFile` opened with `password`; ParsePFXFile's codes for an
 * unreadable file or a wrong password. */
QUZO_RESULT RSA_SignData_PKCS7_ByPFX(const u8 *data, int length, FILE *pfxFile, const char *password,
                                     int nHashNID, bool attached, u8 **der, int *derLength);

/* As RSA_SignData_PKCS7_ByPFX, handing out the Base64 text of the DER under
 * base64Flags (Base64Utility.h) in *text and, when textLength is not NULL,
 * its length. */
QUZO_RESULT RSA_SignData_PKCS7(const u8 *data, int length, FILE *pfxFile, const char *password, int nHashNID,
                               bool attached, unsigned long base64Flags, char **text, int *textLength);

/* Verifies the detached SignedData (`length` bytes of DER) over the
 * `dataLength` bytes at `data`. When signerCert is not NULL the signer's
 * certificate DER is handed out there and its size through signerCertLength;
 * when it is NULL, 0 is written through a non-NULL signerCertLength.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL SignedData or data pointer
 * or a negative length; QUZO_E_FAIL when the bytes are not DER PKCS#7 or the
 * certificate can't be produced; QUZO_E_BAD_SIGNATURE when the signature or
 * content does not verify. */
QUZO_RESULT RSA_VerifyDataSignature_DERPKCS7Detached(const u8 *signedData, int length, const u8 *data,
                                                     int dataLength, u8 **signerCert,
                                                     int *signerCertLength) SMX_CHECK_RESULT;

/* As RSA_VerifyDataSignature_DERPKCS7Detached over the Base64 text
 * `base64SignedData` (zero-terminated); each output whose pointer is not
 * NULL is handed out with its real length. Codes also of Base64DecodeEx. */
QUZO_RESULT RSA_VerifyDataSignature_PKCS7Detached(const char *base64SignedData, const u8 *data,
                                                  int dataLength, u8 **signerCert,
                                                  int *signerCertLength) SMX_CHECK_RESULT;

/* Verifies the attached SignedData and hands out, each when its pointer is
 * not NULL, the content (*content, *contentLength) and the signer's
 * certificate DER; a NULL buffer pointer writes 0 through its length pointer.
 * Returns as the detached form; a detached SignedData gives
 * QUZO_E_BAD_SIGNATURE (there is no content to verify). */
QUZO_RESULT RSA_VerifyDataSignature_DERPKCS7Attached(const u8 *signedData, int length, u8 **content,
                                                     int *contentLength, u8 **signerCert,
                                                     int *signerCertLength) SMX_CHECK_RESULT;

/* As RSA_VerifyDataSignature_DERPKCS7Attached over Base64 text; each output
 * whose pointer is not NULL is handed out with its real length. */
QUZO_RESULT RSA_VerifyDataSignature_PKCS7Attached(const char *base64SignedData, u8 **content,
                                                  int *contentLength, u8 **signerCert,
                                                  int *signerCertLength) SMX_CHECK_RESULT;

/* Signs the whole of `sourceFile` (from its start) detached with the key and
 * certificate (digitalSignature required) of the PKCS#12 file: a SignedData
 * written by the kernel's writer, whose encryptedDigest is the PKCS#1
 * signature of the file's hash. `accurate` selects hash-with-RSA signature
 * identifiers for MD5 and SHA-2 instead of rsaEncryption
 * (GetAlgOIDbyHashNID). The DER goes to *der (caller owns), its size to
 * *derLength.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL stream, password or output;
 * QUZO_E_BAD_ALGID for a hash other than 4, 64, 672, 673, 674 (before
 * anything is read); ParsePFXFile's codes; QUZO_E_KEY_USAGE;
 * QUZO_E_FAIL for a key that is not RSA; the codes of the signing and
 * writing steps. */
QUZO_RESULT RSA_SignFile_PKCS7Detached_ByPFX(FILE *sourceFile, FILE *pfxFile, const char *password,
                                             int nHashNID, bool accurate, u8 **der, int *derLength);

/* As RSA_SignFile_PKCS7Detached_ByPFX, handing out only the Base64 text of
 * the DER under base64Flags in *text. */
QUZO_RESULT RSA_SignFile_PKCS7Detached(FILE *sourceFile, FILE *pfxFile, const char *password, int nHashNID,
                                       bool accurate, unsigned long base64Flags, char **text);

/* Verifies the detached SignedData (DER) over the whole of `sourceFile`:
 * the PKCS#1 signature of the file's hash under the embedded certificate's
 * key. Signed attributes and the digest encryption algorithm are not looked
 * at. The certificate DER is handed out when signerCert is not NULL, its
 * length through a non-NULL signerCertLength.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or a length below
 * 1; the reader's codes for malformed SignedData; QUZO_E_BAD_PKCS7 for a
 * SignedData carrying content or a digest algorithm the library does not
 * know; QUZO_E_BAD_SIGNATURE when the file does not match; QUZO_E_BAD_ALGID
 * for a hash the selectors do not know. */
QUZO_RESULT RSA_VerifyFileSignature_DERPKCS7Detached(const u8 *signedData, int length, FILE *sourceFile,
                                                     u8 **signerCert, int *signerCertLength) SMX_CHECK_RESULT;

/* As RSA_VerifyFileSignature_DERPKCS7Detached over Base64 text. */
QUZO_RESULT RSA_VerifyFileSignature_PKCS7Detached(const char *pszBase64PKCS7DetachedSignature,
                                                  FILE *sourceFile, u8 **signerCert,
                                                  int *signerCertLength) SMX_CHECK_RESULT;

#ifdef __cplusplus
}  // extern "C"

namespace smx {

/* The crypto library's PKCS#7 signing sequence with the hash chosen by
 * nHashNID (64, 672, 673, 674 only): a signedData of data content with one
 * signer for `signcert` and `pkey` (none when pkey is NULL), the extra
 * `certs` unless flags has PKCS7_NOCERTS, detached with PKCS7_DETACHED, and
 * finished over `data` unless flags has PKCS7_STREAM or PKCS7_PARTIAL.
 * Returns the object (caller frees with smx::PKCS7_free), or NULL with the
 * reason on the error queue. The package exports a function of this name
 * with other arguments; this one lives in namespace smx only. */
PKCS7 *PKCS7_sign_ex(X509 *signcert, EVP_PKEY *pkey, STACK_OF(X509) * certs, BIO *data, int nHashNID,
                     int flags);

}  // namespace smx

#endif  // __cplusplus

#endif /* SMKERNEL_RSA_PKCS7_SIGNATURE_H_ */
