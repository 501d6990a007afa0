/* SM2 PKCS#7 signed data (PKCS #7 v1.5 SignedData, RFC 2315 §9, with the SM
 * content types of GM/T 0010): signing data or a stream with the key of an
 * SM2 key container file opened by PIN, and verifying attached and detached
 * signed data from memory (DER or Base64) or over streams.
 *
 * The signers write, through Encode_PKCS7Signature: content type
 * 1.2.156.10197.6.1.4.2.2, data type 1.2.156.10197.6.1.4.2.1, digest SM3
 * (1.2.156.10197.1.401), the digest-encryption OID text exactly as the caller
 * gives it, the container's certificate, no attributes, and the signature
 * r || s in the caller's fSignatureEncodedType form (0x100 two INTEGERs,
 * 0x200 an SM2Q1 SEQUENCE, 0x400 an OCTET STRING holding the SM2Q1). The
 * signature is made over the content itself: SM3(M), or with bWithZ SM3(Z ||
 * M) with Z of the signer's key and the identity "1234567812345678".
 *
 * The verifiers check an SM2 signature of the content (or the caller's data)
 * with the key of the signer certificate carried in the signed data; they
 * look at neither the digest OIDs nor any attribute, nor at the certificate's
 * validity, chain or key usage. VerifySignature_PKCS7WithSignedAttributes
 * checks a signature made over signed attributes, for SM2 and RSA signers.
 *
 * Results are kernel result codes, with one trace line per step. Pointers are
 * borrowed for the call. Outputs are new[] arrays handed out only on success,
 * owned by the caller and released with delete[]; in the verifiers each
 * output is optional: a pair is written when its buffer pointer is given,
 * which then needs its length pointer too. Streams are the caller's and stay
 * open; any thread may call, as long as no other uses the same stream. */
#ifndef SMKERNEL_SM2_PKCS7_SIGNATURE_H_
#define SMKERNEL_SM2_PKCS7_SIGNATURE_H_

#include <stdbool.h>
#include <stdio.h>

#include "crypto/sm/common/check_result.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Signs the nDataSize bytes at pbyData with the key of
 * the container file fpSM2PFXFile (Base64 text of an SM2_PFX, read whole from
 * its start) opened with pszPIN, and hands out the signed data, with the
 * data as its content when bAttached, as Base64 text (Base64EncodeEx with
 * dwBase64Flags) in *ppszBase64P7 and its length in characters in
 * *pnBase64P7Len. pbyData may be NULL with a size of 0 only for detached
 * signed data: attached signed data needs a content, so NULL data then fails
 * in Encode_PKCS7Signature (QUZO_E_FAIL), while a non-NULL pointer with size
 * 0 signs an empty content. The certificate must carry digitalSignature;
 * that is checked before the PIN is tried.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL stream, PIN or output, a
 * negative size or NULL data with a positive size, or a signature form other
 * than 0x100, 0x200 and 0x400; the codes of GetFileSize_Ex;
 * QUZO_E_READ_FAULT when the container file cannot be read; the codes of
 * Base64DecodeEx; QUZO_E_BAD_SM2PFX; QUZO_E_KEY_USAGE;
 * QUZO_E_PIN_DECRYPT_FAILED when the PIN does not open the container; the
 * codes of the raw signer, Encode_PKCS7Signature and Base64EncodeEx. */
QUZO_RESULT SignData_PKCS7_BySM2PFX(const u8 *pbyData, int nDataSize, FILE *fpSM2PFXFile, const char *pszPIN,
                                    bool bAttached, char **ppszBase64P7, int *pnBase64P7Len,
                                    unsigned long dwBase64Flags, bool bWithZ,
                                    unsigned long fSignatureEncodedType, const char *pszDigestEncryptionOID);

/* As SignData_PKCS7_BySM2PFX over the whole of fpSourceFile, detached (the
 * signed data holds no content); a container file that delivers fewer bytes
 * than it measured is a QUZO_E_READ_FAULT. */
QUZO_RESULT SignFile_PKCS7Detached_BySM2PFX(FILE *fpSourceFile, FILE *fpSM2PFXFile, const char *pszPIN,
                                            char **ppszBase64P7, int *pnBase64P7Len,
                                            unsigned long dwBase64Flags, bool bWithZ,
                                            unsigned long fSignatureEncodedType,
                                            const char *pszDigestEncryptionOID);

/* Signs the whole of fpSourceFile as SignFile_PKCS7Detached_BySM2PFX and
 * writes attached signed data as DER to fpOutASN1PKCS7SignatureFile from its
 * current position, the source's bytes streamed into the content (never held
 * whole in memory). The container's certificate is not checked for a key
 * usage. A failure while writing may leave part of the output written.
 * Returns the codes of SignFile_PKCS7Detached_BySM2PFX but QUZO_E_KEY_USAGE,
 * and QUZO_E_INVALIDARG for a NULL output stream. */
QUZO_RESULT SignFile_PKCS7Attached_BySM2PFX(FILE *fpSourceFile, FILE *fpSM2PFXFile, const char *pszPIN,
                                            FILE *fpOutASN1PKCS7SignatureFile, bool bWithZ,
                                            unsigned long fSignatureEncodedType,
                                            const char *pszDigestEncryptionOID);

/* Verifies attached signed data (nP7Size bytes of DER): the SM2 signature of
 * its content with the key of its signer certificate. Hands out a copy of
 * the content (*ppbySourceData, *pnSourceDataSize) and of the certificate's
 * DER (*ppbyCert, *pnCertSize), each pair when its buffer pointer is given.
 * Returns QUZO_OK when it verifies; QUZO_E_INVALIDARG for a NULL or empty
 * input or a buffer pointer without its length pointer; the codes of
 * ParsePKCS7Signature (QUZO_E_BAD_PKCS7, QUZO_E_FAIL); QUZO_E_BAD_PKCS7 for
 * signed data without content, with empty content or without a signer
 * certificate; the codes of GetPublicKeyXYFromSM2Cert; the codes of
 * VerifySignature_Raw: QUZO_E_INVALIDARG for a signature that is not 64
 * bytes r || s, QUZO_E_FAIL when the signature does not verify. */
QUZO_RESULT VerifySignature_DERPKCS7Attached(const u8 *pbyP7, int nP7Size, u8 **ppbySourceData,
                                             int *pnSourceDataSize, u8 **ppbyCert, int *pnCertSize,
                                             bool bWithZ) SMX_CHECK_RESULT;

/* Runs VerifySignature_DERPKCS7Attached on the bytes of Base64 text (decoded
 * first; the codes of Base64DecodeEx). */
QUZO_RESULT VerifySignature_PKCS7Attached(const char *pszBase64P7, int nBase64P7Len, u8 **ppbySourceData,
                                          int *pnSourceDataSize, u8 **ppbyCert, int *pnCertSize,
                                          bool bWithZ) SMX_CHECK_RESULT;

/* Verifies detached signed data (DER) over the caller's nDataSize bytes at
 * pbyData (NULL allowed when 0); hands out the certificate as above. Signed
 * data that carries content, even empty, is QUZO_E_BAD_PKCS7; otherwise the
 * codes of VerifySignature_DERPKCS7Attached. */
QUZO_RESULT VerifySignature_DERPKCS7Detached(const u8 *pbyP7, int nP7Size, const u8 *pbyData, int nDataSize,
                                             u8 **ppbyCert, int *pnCertSize, bool bWithZ) SMX_CHECK_RESULT;

/* Runs VerifySignature_DERPKCS7Detached on the bytes of Base64 text. */
QUZO_RESULT VerifySignature_PKCS7Detached(const char *pszBase64P7, int nBase64P7Len, const u8 *pbyData,
                                          int nDataSize, u8 **ppbyCert, int *pnCertSize,
                                          bool bWithZ) SMX_CHECK_RESULT;

/* As VerifySignature_PKCS7Detached over the whole of fpSourceFile, hashed in
 * blocks (QUZO_E_INVALIDARG for a NULL stream; the stream's read codes). */
QUZO_RESULT SM2_VerifyFileSignature_PKCS7Detached(const char *pszBase64P7, int nBase64P7Len,
                                                  FILE *fpSourceFile, u8 **ppbyCert, int *pnCertSize,
                                                  bool bWithZ) SMX_CHECK_RESULT;

/* Verifies attached signed data held as DER in fpSignedFile from the
 * stream's position on entry to the end of the file (the signed data may
 * follow other data; ParsePKCS7AttachedSignatureFile), hashing the content in
 * place (never held whole in memory). Each of the four output pointers is
 * looked at by itself: when given, it receives the content's offset counted
 * from the start of the file, its length, a copy of the certificate's DER,
 * or the certificate's length. On success the stream is left just after the
 * content.
 * Returns QUZO_OK when it verifies; QUZO_E_INVALIDARG for a NULL stream or a
 * certificate pointer without its length pointer; the codes of
 * ParsePKCS7AttachedSignatureFile; QUZO_E_BAD_PKCS7 for empty content, no
 * signer certificate, or a signature that is not 64 bytes r || s (the OCTET
 * STRING form under the RSA content type); the codes of
 * GetPublicKeyXYFromSM2Cert and CalculateSM3FileHash; QUZO_E_FAIL when the
 * seek fails or the signature does not verify. */
QUZO_RESULT VerifyFileSignature_PKCS7Attached(FILE *fpSignedFile, long long *pllContentOffset,
                                              int *pnContentSize, u8 **ppbyCert, int *pnCertSize,
                                              bool bWithZ) SMX_CHECK_RESULT;

/* Verifies a signature made over signed attributes (RFC 2315 §9.3): the
 * content's hash by the digest OID must equal the messageDigest attribute
 * (1.2.840.113549.1.9.4) of the [0] block pbySignedAttributes, whose
 * signature is then checked over the block re-tagged as a SET OF (0x31).
 * A digest-encryption OID starting "1.2.156.10197" is an SM2 signature with Z
 * (64-byte r || s or SM2Q1, VerifySignature_DERPKCS1_ByCert); any other is an
 * RSA PKCS #1 v1.5 signature with the digest OID's hash
 * (RSA_VerifyDataSignature_DERPKCS1_ByDERCert, which takes a DER
 * certificate). The two OID lengths are not used: the texts are
 * zero-terminated.
 * Returns QUZO_OK when it verifies; QUZO_E_INVALIDARG for a NULL pointer or a
 * negative size; QUZO_E_BAD_ALGID for a digest OID the library does not know
 * (and the codes of CalculateDataHash); the codes of
 * ParseSignedUnsignedAttributes (QUZO_E_BAD_ASN1); QUZO_E_BAD_DIGEST when the
 * messageDigest value is not an OCTET STRING (04, one length octet) holding
 * exactly the hash, before any signature work; QUZO_E_BAD_PKCS7 for a block not starting 0xA0; the codes of
 * the SM2 or RSA verifier. */
QUZO_RESULT VerifySignature_PKCS7WithSignedAttributes(
    const u8 *pbyCert, int nCertSize, const u8 *pbySignature, int nSignatureSize, const u8 *pbyContent,
    int nContentSize, const char *pszDigestOID, int nDigestOIDLen, const char *pszDigestEncryptionOID,
    int nDigestEncryptionOIDLen, const u8 *pbySignedAttributes, int nSignedAttributesSize) SMX_CHECK_RESULT;

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_SM2_PKCS7_SIGNATURE_H_ */
