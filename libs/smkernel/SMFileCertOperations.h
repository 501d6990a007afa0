/* The SM2 key container of the crypto kernel and the certificate-field
 * readers that SM2 signing, PKCS#7 and envelopes use.
 *
 * The container SM2_PFX holds one certificate and its SM2 private key, the
 * key encrypted under a PIN with the PIN-derived SM4-CBC form of
 * SM4DataEncryption.h:
 *
 *   SM2_PFX ::= SEQUENCE { version INTEGER,             -- 1 when written
 *                          privateData SM2_PRIVATE_DATA,
 *                          publicData  SM2_PUBLIC_DATA }
 *   SM2_PRIVATE_DATA ::= SEQUENCE {
 *     dataID                 OBJECT IDENTIFIER,  -- 1.2.156.10197.6.1.4.2.1
 *     dataEncryptedAlg       OBJECT IDENTIFIER,  -- 1.2.156.10197.1.104
 *     encryptedSM2PrivateKey OCTET STRING }      -- 48 bytes for a 32-byte key
 *   SM2_PUBLIC_DATA ::= SEQUENCE {
 *     dataID         OBJECT IDENTIFIER,          -- 1.2.156.10197.6.1.4.2.1
 *     SM2Certificate OCTET STRING }              -- the certificate, DER or PEM
 *
 * The three types are the crypto library's PFX_SM2 types (pfx_sm2.h) under
 * the kernel's names: one template set, two sets of function names. Files
 * carry the container as Base64 text of this DER; these functions take and
 * give the DER.
 *
 * Certificate bytes are PEM or DER: PEM is read first, then the bytes from
 * their start as DER. Inputs are borrowed. Byte outputs are allocated with
 * new[] and handed out only on success (get1: the caller releases them with
 * delete[]; key bytes are wiped first); on a failure nothing is written
 * through an output pointer. Each step writes one kernel trace line
 * (KernelTrace.h). No shared state: every call may run on any thread. */
#ifndef SMKERNEL_SM_FILE_CERT_OPERATIONS_H_
#define SMKERNEL_SM_FILE_CERT_OPERATIONS_H_

#include <stdint.h>

#include "crypto/sm/asn1/pfx_sm2.h"
#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The identifiers the container is written with. */
#define SMKERNEL_SM2PFX_DATA_OID "1.2.156.10197.6.1.4.2.1"
#define SMKERNEL_SM2PFX_SM4_CBC_OID "1.2.156.10197.1.104"

typedef PFX_SM2 SM2_PFX;
typedef PFX_SM2_PRIVATE_DATA SM2_PRIVATE_DATA;
typedef PFX_SM2_PUBLIC_DATA SM2_PUBLIC_DATA;

/* d2i_X, i2d_X, X_new and X_free for the three types, with the library's
 * conventions; they share the templates of PFX_SM2 (d2i_SM2_PFX and
 * d2i_PFX_SM2 read the same bytes into the same record). Freeing an SM2_PFX
 * frees its parts. */
SM2_PRIVATE_DATA *SM2_PRIVATE_DATA_new(void);
void SM2_PRIVATE_DATA_free(SM2_PRIVATE_DATA *a);
SM2_PRIVATE_DATA *d2i_SM2_PRIVATE_DATA(SM2_PRIVATE_DATA **a, const unsigned char **in, long len);
int i2d_SM2_PRIVATE_DATA(const SM2_PRIVATE_DATA *a, unsigned char **out);
SM2_PUBLIC_DATA *SM2_PUBLIC_DATA_new(void);
void SM2_PUBLIC_DATA_free(SM2_PUBLIC_DATA *a);
SM2_PUBLIC_DATA *d2i_SM2_PUBLIC_DATA(SM2_PUBLIC_DATA **a, const unsigned char **in, long len);
int i2d_SM2_PUBLIC_DATA(const SM2_PUBLIC_DATA *a, unsigned char **out);
SM2_PFX *SM2_PFX_new(void);
void SM2_PFX_free(SM2_PFX *a);
SM2_PFX *d2i_SM2_PFX(SM2_PFX **a, const unsigned char **in, long len);
int i2d_SM2_PFX(const SM2_PFX *a, unsigned char **out);

/* An SM2 key pair as the container gives it back. The three buffers are
 * new[] arrays owned by the record's owner, released by CleanupSM2KeyPair.
 * A record is handed to be filled zeroed (every pointer NULL). */
typedef struct SM2_KEY_PAIR_st {
  u8 *pbyPrivateKey;       /* d, 32 bytes big-endian */
  int32_t nPrivateKeySize; /* 32 */
  u8 *pbyPublicKeyX;       /* X, 32 bytes big-endian, left-padded with zeros */
  int32_t nPublicKeyXSize; /* 32 */
  u8 *pbyPublicKeyY;       /* Y, likewise */
  int32_t nPublicKeyYSize; /* 32 */
} SM2_KEY_PAIR;

/* A new SM2_PRIVATE_DATA of the two identifiers (dotted numeric text; names
 * are refused) and a copy of the encrypted key bytes, in *ppPrivateData
 * (get1, released with SM2_PRIVATE_DATA_free).
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument or a length of 0 or
 * above INT_MAX; QUZO_E_FAIL for an identifier that is no dotted OID or when
 * memory runs out. */
QUZO_RESULT CreateSM2PrivateData(const char *pszDataID, const char *pszEncryptedAlg,
                                 const u8 *pbyEncryptedKey, unsigned int nEncryptedKeySize,
                                 SM2_PRIVATE_DATA **ppPrivateData);

/* A new SM2_PUBLIC_DATA of the identifier and a copy of the certificate
 * bytes (not parsed), in *ppPublicData (get1, SM2_PUBLIC_DATA_free).
 * Returns as CreateSM2PrivateData. */
QUZO_RESULT CreateSM2PublicData(const char *pszDataID, const u8 *pbyCert, unsigned int nCertSize,
                                SM2_PUBLIC_DATA **ppPublicData);

/* Builds the container's DER from the certificate bytes (stored as given,
 * not parsed) and the private key bytes, which are encrypted with
 * SM4EncryptByPin under pszPin; version 1 and the identifiers above. The DER
 * goes to *ppbySM2PFX (get1, delete[]) and its size to *pnSM2PFXSize.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument or a length below
 * 1; SM4EncryptByPin's code when the encryption fails; QUZO_E_FAIL when a
 * library step fails. */
QUZO_RESULT EncapsulateSM2PFX(const u8 *pbyCert, int nCertSize, const u8 *pbyPrivateKey, int nPrivateKeySize,
                              const char *pszPin, u8 **ppbySM2PFX, int *pnSM2PFXSize);

/* Decodes the container at the start of the bytes (bytes after it are not
 * looked at; the version and identifiers are not examined) and hands out
 * copies of the encrypted key and of the certificate bytes, each when its
 * output pair is given (get1, delete[]). With both pairs NULL it only checks
 * that the bytes decode.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL data, a length below 1, or an
 * output pair with one pointer NULL; QUZO_E_BAD_SM2PFX when the bytes are no
 * SM2_PFX; QUZO_E_FAIL when memory runs out. */
QUZO_RESULT ParseSM2PFX(const u8 *pbySM2PFX, int nSM2PFXSize, u8 **ppbyEncryptedKey, int *pnEncryptedKeySize,
                        u8 **ppbyCert, int *pnCertSize);

/* Opens the container with pszPin. The decrypted key must be 32 bytes, a
 * number d with 1 <= d <= n-2, and d*G must be the public point of the
 * certificate in the container; the padding of the decryption alone lets
 * about one wrong PIN in 256 through. When pKeyPair is not NULL it is filled
 * with d, X and Y (get1 each; see SM2_KEY_PAIR); when both certificate
 * outputs are given, a copy of the stored certificate bytes goes there.
 * Plain key bytes are wiped on every path.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for NULL data or PIN, a length below 1,
 * a certificate output pair with one pointer NULL, or a key pair whose
 * pointers are not NULL; ParseSM2PFX's codes; QUZO_E_PIN_DECRYPT_FAILED for a
 * wrong PIN or a damaged key; QUZO_E_FAIL when the stored certificate holds
 * no SM2 public key (see GetPublicKeyXYFromSM2Cert) or memory runs out. */
QUZO_RESULT DecryptSM2PFX(const u8 *pbySM2PFX, int nSM2PFXSize, const char *pszPin, SM2_KEY_PAIR *pKeyPair,
                          u8 **ppbyCert, int *pnCertSize) SMX_CHECK_RESULT;

/* DecryptSM2PFX with a key pair required and no certificate output.
 * Returns as DecryptSM2PFX; QUZO_E_INVALIDARG for a NULL key pair. */
QUZO_RESULT DecryptKeyPairFromSM2PFX(const u8 *pbySM2PFX, int nSM2PFXSize, const char *pszPin,
                                     SM2_KEY_PAIR *pKeyPair) SMX_CHECK_RESULT;

/* Wipes and releases each buffer of the record that is not NULL and sets its
 * pointer to NULL; sizes are left as they are. NULL, and a second call, do
 * nothing. */
void CleanupSM2KeyPair(SM2_KEY_PAIR *pKeyPair);

/* The public point of an SM2 certificate: its SubjectPublicKeyInfo must name
 * the SM2 curve (id-ecPublicKey with the named curve 1.2.156.10197.1.301,
 * or that OID as the algorithm) and hold a point of that curve. X and Y go
 * to *ppbyX and *ppbyY as 32 bytes each, big-endian, left-padded with zeros
 * (get1, delete[]), with 32 in *pnXSize and *pnYSize.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument or a length below
 * 1; QUZO_E_FAIL for bytes that are no certificate, a key of another
 * algorithm or curve (RSA, P-256), or a point not on the curve. */
QUZO_RESULT GetPublicKeyXYFromSM2Cert(const u8 *pbyCert, int nCertSize, u8 **ppbyX, int *pnXSize, u8 **ppbyY,
                                      int *pnYSize);

/* The certificate's issuer Name as DER, in *ppbyIssuer (get1, delete[]).
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument or a length below
 * 1; QUZO_E_FAIL for bytes that are no certificate or an empty encoding. */
QUZO_RESULT GetIssuerFromCert(const u8 *pbyCert, int nCertSize, u8 **ppbyIssuer, int *pnIssuerSize);

/* The certificate's serialNumber as a whole DER INTEGER (tag, length,
 * content), ready for an IssuerAndSerialNumber (RFC 5652 §10.2.4).
 * Returns as GetIssuerFromCert. */
QUZO_RESULT GetSerialNumberFromCert(const u8 *pbyCert, int nCertSize, u8 **ppbySerial, int *pnSerialSize);

/* The key identifier octets of the certificate's subjectKeyIdentifier
 * extension (RFC 5280 §4.2.1.2), decoded from the extension value.
 * Returns as GetIssuerFromCert, with QUZO_E_FAIL also for a missing or
 * undecodable extension or an empty identifier. */
QUZO_RESULT GetSubjectKeyIDFromCert(const u8 *pbyCert, int nCertSize, u8 **ppbyKeyID, int *pnKeyIDSize);

/* The DER of an SM2 EC private key (RFC 5915 §3, with the key an INTEGER as
 * in SM2_PRIVATEKEY, sm2_private_key.h):
 *   30 { 02 version, 02 privateKey, A0 { 06 curve }, A1 { 03 00 04 X Y } }.
 * version is 0 to 127. The private key is written as a minimal DER INTEGER
 * of the big-endian bytes given (leading zero octets dropped, one 0x00 added
 * before a top bit set); X and Y are equally long. The DER goes to *ppbyDER
 * (get1: it holds the key; wipe it, then delete[]).
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument, a length below 1,
 * X and Y of different lengths or a version outside 0..127; QUZO_E_FAIL for
 * a curve text that is no dotted OID; the tree writer's codes. */
QUZO_RESULT EncodeECPrivateKey(int nVersion, const char *pszCurveOID, const u8 *pbyPrivateKey,
                               int nPrivateKeySize, const u8 *pbyX, int nXSize, const u8 *pbyY, int nYSize,
                               u8 **ppbyDER, int *pnDERSize);

#ifdef __cplusplus
}  // extern "C"

class NodeEx;

/* A new SM2_PFX of version nVersion and the two parts in *ppPFX (get1,
 * SM2_PFX_free). On success the container takes both parts and the caller's
 * pointers are set to NULL; on a failure the caller keeps them.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL part or output; QUZO_E_FAIL
 * when memory runs out. */
QUZO_RESULT CreateSM2PFX(long nVersion, SM2_PRIVATE_DATA *&pPrivateData, SM2_PUBLIC_DATA *&pPublicData,
                         SM2_PFX **ppPFX);

/* The tree of EncodeECPrivateKey (ASN1EngineEx.h) in *ppNode, owned by the
 * caller, released by deleting it. Its second child holds the private key:
 * wipe that leaf's Value (HeldLength bytes) before deleting the tree.
 * Returns as EncodeECPrivateKey, without the writer's codes. */
QUZO_RESULT ConstructNode_ECPrivateKey(int nVersion, const char *pszCurveOID, const u8 *pbyPrivateKey,
                                       int nPrivateKeySize, const u8 *pbyX, int nXSize, const u8 *pbyY,
                                       int nYSize, NodeEx **ppNode);

#endif  // __cplusplus

#endif /* SMKERNEL_SM_FILE_CERT_OPERATIONS_H_ */
