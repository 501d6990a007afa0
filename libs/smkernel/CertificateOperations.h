/* The kernel's X.509 operations: certificate bytes to the crypto library's
 * certificate object, PKCS#12 files, trust stores, verification of validity,
 * revocation and chain, key-usage checks, the certificate type and the text
 * forms of its fields.
 *
 * Certificate bytes are one certificate as PEM text or DER (RFC 5280 §4.1):
 * PEM is tried first, then DER from the start; of PEM text only the first
 * certificate counts. Every object an operation hands out belongs to the
 * caller, who releases it with the library's own function (X509_free,
 * EVP_PKEY_free, X509_STORE_free, sk_X509_pop_free(..., X509_free)); text is
 * new[]-allocated, zero-terminated, released with delete[], and a length
 * handed out never counts the zero. A failing operation hands nothing out
 * and leaves the caller's objects as they were. FILE streams stay open and
 * the caller's.
 *
 * SM2 signatures in chains are checked through the kernel's own SM2 with the
 * signer id 1234567812345678: start the kernel first (SMKernel.h). */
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

/* Checks of VerifyX509 (bits may be combined; other bits are ignored). */
static const unsigned int CERT_VERIFY_TIME = 0x1;  /* now within notBefore..notAfter */
static const unsigned int CERT_VERIFY_CRL = 0x2;   /* serial number not in the CRL */
static const unsigned int CERT_VERIFY_CHAIN = 0x4; /* chain to the trusted files */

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
 * The file sets the cost of every key derived from the password (the MAC
 * key, each encrypted safe, each shrouded key bag), so that cost is read
 * from the decoded parameters and bounded before each derivation: each
 * iteration count at most 1,000,000, and the whole file at most 4,000,000
 * units of one iteration (PBKDF2, PKCS#12 KDF), scrypt charged 5/4 of a unit
 * per unit of N·r·p (its time, unlike its memory, grows with p). The budget
 * is three derivations at the largest count, as `openssl pkcs12 -export
 * -iter 1000000` writes them, and a fourth: about a second of work here.
 * Every encrypted safe is decrypted once; the certificate handed out is the
 * first whose public key is the key's, as the library's PKCS12_parse
 * chooses it.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL stream or password;
 * QUZO_E_FAIL when the file does not decode, is over 16 MiB, has no MAC or
 * the MAC does not verify with the password (a wrong password), or asks for
 * more work than the bounds above (traced "nMacIterations > 1000000",
 * "nPbeIterations > 1000000" or "nPfxWork > 4000000" before the derivation
 * that would pass them); QUZO_E_BAD_ASN1 when the content cannot be parsed
 * after the MAC verified.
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

/* A trust store holding the certificates of the DER certificates-only
 * PKCS#7 SignedData bundles (RFC 5652 §5) at `pbyRootP7b` and at
 * `pbyMiddleP7b`, in that order; either pointer may be NULL (both NULL give
 * an empty store). Handed to *ppStore (get1). Bundles typed
 * sm-pkcs7-signedData (GM/T 0010) are read too.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL ppStore or a given bundle
 * with a length below 1; QUZO_E_FAIL when a bundle does not decode, is not
 * SignedData or a certificate is refused. */
QUZO_RESULT LoadP7bToStore(const u8 *pbyRootP7b, int nRootP7bLen, const u8 *pbyMiddleP7b, int nMiddleP7bLen,
                           X509_STORE **ppStore);

/* Verifies `pX509` against the trusted certificates of `pStore` (both
 * borrowed) with the library's defaults and the current time; no CRL.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer; QUZO_E_FAIL when
 * the verification cannot start; QUZO_E_CERT_TIME_INVALID when the store
 * reports a certificate not yet valid or expired; QUZO_E_CERT_CHAIN_INVALID
 * for every other failed verification, one without an error number
 * included. */
QUZO_RESULT VerifyCertChainByTrustedStore(X509_STORE *pStore, X509 *pX509);

/* Checks that the current time lies within notBefore..notAfter of `pX509`
 * (borrowed), both inclusive; notAfter is read only when notBefore passed.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL; QUZO_E_FAIL when the clock or
 * a bound cannot be read; QUZO_E_CERT_TIME_INVALID outside the period. */
QUZO_RESULT VerifyCertTime(X509 *pX509);

/* The notBefore / notAfter of `pX509` (borrowed) in seconds since 1970 UTC.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer; QUZO_E_FAIL when
 * the bound is absent or malformed. */
QUZO_RESULT GetX509NotBefore(X509 *pX509, long *plTime);
QUZO_RESULT GetX509NotAfter(X509 *pX509, long *plTime);

/* Checks that the serial number of `pX509` is not listed in the CRL read
 * from `fpCRL` (PEM, else DER from the stream's start). The CRL's signature
 * and update times are not examined.
 * Returns QUZO_OK, also for a CRL without a revoked list (RFC 5280 §5.1.2.6:
 * the list is absent when nothing is revoked); QUZO_E_INVALIDARG for a NULL
 * pointer; QUZO_E_FAIL when the stream holds no CRL or the CRL's issuer is
 * not the certificate's issuer; QUZO_E_CERT_REVOKED when the serial number is
 * listed. */
QUZO_RESULT VerifyCertCRL(FILE *fpCRL, X509 *pX509);

/* The text of the first commonName of the subject of `pX509` (borrowed) as
 * UTF-8, to *ppszCN, and its length to *pnCNLen.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer; QUZO_E_FAIL without
 * a commonName, for an empty one and for one holding a zero byte. */
QUZO_RESULT GetX509SubjectCN(X509 *pX509, char **ppszCN, int *pnCNLen);

/* The subject (issuer) name of `pX509` as "CN=Test User, O=Test Org, ..."
 * (short names, UTF-8 values, the last entry first), to *ppszDN, and its
 * length to *pnDNLen when that is not NULL.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pX509 or ppszDN; QUZO_E_FAIL
 * for an empty name, an attribute type the library has no name for, an empty
 * value or one holding a zero byte, or a text longer than 1,023 bytes. */
QUZO_RESULT GetX509SubjectDN(X509 *pX509, char **ppszDN, int *pnDNLen);
QUZO_RESULT GetX509IssuerDN(X509 *pX509, char **ppszDN, int *pnDNLen);

/* The serial number of `pX509` as upper-case hex of its magnitude, with "00"
 * in front when the first digit would be 8 or more (0x80AB gives "0080AB"),
 * to *ppszSerial, and its length to *pnSerialLen when that is not NULL.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pX509 or ppszSerial;
 * QUZO_E_FAIL for serial number 0. */
QUZO_RESULT GetX509SerialNumber(X509 *pX509, char **ppszSerial, int *pnSerialLen);

/* The subjectKeyIdentifier of `pX509` (RFC 5280 §4.2.1.2) as upper-case hex
 * (as `openssl x509 -text` prints it, without colons), to *ppszKeyID, and its
 * length to *pnKeyIDLen when that is not NULL.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pX509 or ppszKeyID;
 * QUZO_E_FAIL without the extension, or when its value is no OCTET STRING,
 * is empty, or the extension appears twice. */
QUZO_RESULT GetX509SubjectKeyID(X509 *pX509, char **ppszKeyID, int *pnKeyIDLen);

/* The OID of the signature algorithm of `pX509` in dotted numbers (for SM2
 * with SM3 "1.2.156.10197.1.501"), to *ppszAlgOID unless that is NULL.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pX509; QUZO_E_FAIL when the
 * algorithm is absent or its text does not fit 511 characters. */
QUZO_RESULT GetX509CertAlg(X509 *pX509, char **ppszAlgOID);

/* The ASN.1 time `pTime` (UTCTime: YYMMDDhhmm[ss]Z or +-hhmm, 11 to 17
 * characters, YY below 50 in 20YY; any other type as GeneralizedTime:
 * YYYYMMDDhhmm[ss[.fff]]Z or +-hhmm, at least 13 characters) in seconds
 * since 1970-01-01 00:00:00 UTC, whatever the machine's time zone. Writes 0
 * first.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pointer; QUZO_E_FAIL for a
 * wrong length, a non-digit where a digit belongs, a zone other than Z, +hhmm
 * or -hhmm, characters after the zone, or a field out of its range. */
QUZO_RESULT ASN1_TIME_To_UTCTime(const ASN1_TIME *pTime, long *plTime);

#ifdef __cplusplus
}  // extern "C"

#include <vector>

/* A trust store with one certificate from each stream of `vecCertFiles`, in
 * order (PEM, else DER from the stream's start), handed to *ppStore (get1).
 * The streams stay open and the caller's; an empty list gives an empty
 * store.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL ppStore or stream;
 * QUZO_E_FAIL when a stream holds no certificate or one is refused. */
QUZO_RESULT LoadCertsToStore(std::vector<FILE *> vecCertFiles, X509_STORE **ppStore);

/* VerifyCertChainByTrustedStore with a store of the certificates of
 * `vecTrustedCertFiles` (LoadCertsToStore). Returns the codes of both. */
QUZO_RESULT VerifyCertChain(std::vector<FILE *> vecTrustedCertFiles, X509 *pX509);

/* The checks of `uiVerifyFlags` on `pX509`, in the order time, CRL (with
 * `fpCRL`), chain (with `vecTrustedCertFiles`); the first failing check's
 * code is returned unchanged and the later ones do not run, so their
 * streams are not read. No selected bit gives QUZO_OK.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL pX509, or a NULL stream a
 * selected check needs; the codes of VerifyCertTime, VerifyCertCRL and
 * VerifyCertChain. */
QUZO_RESULT VerifyX509(X509 *pX509, unsigned int uiVerifyFlags, FILE *fpCRL,
                       std::vector<FILE *> vecTrustedCertFiles);

/* VerifyX509 on certificate bytes as ConvertCertDataToX509 reads them.
 * Returns the codes of both. */
QUZO_RESULT VerifyCertificate(const u8 *pbyCertData, int nCertDataLen, unsigned int uiVerifyFlags,
                              FILE *fpCRL, std::vector<FILE *> vecTrustedCertFiles);

#endif  // __cplusplus

#endif /* SMKERNEL_CERTIFICATE_OPERATIONS_H_ */
