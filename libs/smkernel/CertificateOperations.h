/* The kernel's X.509 operations: certificate bytes to the crypto library's
 * certificate object, PKCS#12 files, key-usage checks and the certificate
 * type.
 *
 * Certificate bytes are one certificate as PEM text or DER (RFC 5280 §4.1):
 * PEM is tried first, then DER from the start; of PEM text only the first
 * certificate counts. Every object an operation hands out belongs to the
 * caller, who releases it with the library's own function (X509_free,
 * EVP_PKEY_free, sk_X509_pop_free(..., X509_free)). A failing operation hands
 * nothing out and leaves the caller's objects and streams as they were. */
#ifndef SMKERNEL_CERTIFICATE_OPERATIONS_H_
#define SMKERNEL_CERTIFICATE_OPERATIONS_H_

#include <openssl/types.h>
#include <openssl/x509.h>
#include <stdbool.h>
#include <stdio.h>

#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Certificate types of GetX509CertType. */
static const int CERT_TYPE_RSA = 1;
static const int CERT_TYPE_SM2 = 2;

/* Key-usage bits of CheckX509KeyUsage: the first octet of the KeyUsage BIT
 * STRING (RFC 5280 §4.2.1.3) as the low byte, decipherOnly as 0x8000. */
static const unsigned int CERT_KEY_USAGE_DIGITAL_SIGNATURE = 0x80;
static const unsigned int CERT_KEY_USAGE_KEY_ENCIPHERMENT = 0x20;

/* Reads one certificate from the `nCertDataLen` bytes at `pbyCertData` (PEM,
 * else DER) and hands it to *ppX509 (get1: the caller frees it with
 * X509_free). The bytes are borrowed.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer or a length below 1;
 * QUZO_E_FAIL when the bytes hold a certificate in neither form. */
QUZO_RESULT ConvertCertDataToX509(const u8 *pbyCertData, int nCertDataLen, X509 **ppX509);

/* Reads a DER PKCS#12 file (RFC 7292) from `fpPFX`'s position to its end,
 * verifies its MAC with the NUL-terminated `pszPassword` and hands out its
 * private key, certificate and further (CA) certificates to the out pointers
 * that are not NULL (get1: the caller frees them). Files whose safes carry
 * the SM data content type (GM/T 0010) are read too; files made with legacy
 * algorithms need the kernel started (its "legacy" provider). The stream stays
 * open and the caller's.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL stream or password;
 * QUZO_E_FAIL when the file does not decode, is over 16 MiB, has no MAC or
 * the MAC does not verify with the password (a wrong password);
 * QUZO_E_BAD_ASN1 when the content cannot be parsed after the MAC verified.
 * *ppCACerts receives NULL or a stack when the file has no CA certificates,
 * as the library gives it. */
QUZO_RESULT ParsePFXFile(FILE *fpPFX, const char *pszPassword, EVP_PKEY **ppPrivateKey, X509 **ppX509,
                         STACK_OF(X509) * *ppCACerts);

/* Checks the key-usage bits `uiCheckBits` of `pX509` (borrowed): with
 * `bCheckAll` every bit must be set, without it at least one.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL certificate; QUZO_E_FAIL when
 * the library finds the certificate's extensions invalid (a duplicated
 * extension, say); QUZO_E_KEY_USAGE without a KeyUsage extension or when the
 * bits are absent. */
QUZO_RESULT CheckX509KeyUsage(X509 *pX509, unsigned int uiCheckBits, bool bCheckAll);

/* As CheckX509KeyUsage, for certificate bytes as ConvertCertDataToX509 reads
 * them. Returns its codes, and ConvertCertDataToX509's. */
QUZO_RESULT CheckCertKeyUsage(const u8 *pbyCertData, int nCertDataLen, unsigned int uiCheckBits,
                              bool bCheckAll);

/* Writes 0 to *pnCertType, then the type of `pX509` (borrowed) by its
 * signature algorithm: CERT_TYPE_RSA for RSA with SHA-1, SHA-256, SHA-384 or
 * SHA-512; CERT_TYPE_SM2 for SM2 with SM3.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer; QUZO_E_FAIL for any
 * other algorithm (MD5 and SHA-224 among them) or an unknown one. */
QUZO_RESULT GetX509CertType(X509 *pX509, int *pnCertType);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_CERTIFICATE_OPERATIONS_H_ */
