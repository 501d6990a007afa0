/* The kernel's writer of PKCS#7 signed data (RFC 2315 §9; the SM content
 * types of GM/T 0010), one signer and its certificate:
 *
 *   30 { 06 contentType, A0 { 30 {                            SignedData
 *     02 01 01,                                               version
 *     31 { 30 { 06 digest, 05 00 } },                         digestAlgorithms
 *     30 { 06 data [, A0 { 04 content }] },                   contentInfo
 *     A0 { certificate },                                     certificates
 *     31 { 30 { 02 01 01, 30 { issuer, serialNumber },        signerInfos
 *               30 { 06 digest, 05 00 } [, A0 signed attributes],
 *               30 { 06 digestEncryption, 05 00 },
 *               encryptedDigest [, A1 unsigned attributes] } } } } }
 *
 * The caller signs; the codec only places the signature, in one of four
 * forms (fSignatureEncodedType):
 *   0x000  04 signature             any length: an RSA PKCS #1 signature
 *   0x100  02 r, 02 s               64 bytes r || s, as two SignerInfo elements
 *   0x200  30 { 02 r, 02 s }        64 bytes r || s (SM2Q1Coder.h)
 *   0x400  04 { 30 { 02 r, 02 s } } 64 bytes r || s
 * Every INTEGER is written in its minimal form (X.690 §8.3.2).
 *
 * Built trees are owned by the caller, who adds them to a parent or deletes
 * them. A node given to a builder or to the writer is taken (it becomes part
 * of the built tree) only when the call succeeds; after a failure it is still
 * the caller's. Inputs are borrowed. This header is C++, like the tree
 * engine's. */
#ifndef SMKERNEL_PKCS7_SIGNATURE_H_
#define SMKERNEL_PKCS7_SIGNATURE_H_

#include <stdio.h>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"
#include "libs/smkernel/SM2Q1Coder.h"

/* The forms of the encrypted digest (fSignatureEncodedType). */
static const unsigned long PKCS7_SIGNATURE_OCTET_STRING = 0x000;
static const unsigned long PKCS7_SIGNATURE_SM2_INTEGERS = 0x100;
static const unsigned long PKCS7_SIGNATURE_SM2_Q1 = 0x200;
static const unsigned long PKCS7_SIGNATURE_SM2_Q1_OCTET_STRING = 0x400;

/* The signed data above over the certificate in the certLen bytes at `cert`
 * (DER, or PEM with its BEGIN/END lines; embedded as DER either way; bare
 * Base64 without the PEM lines is refused with QUZO_E_FAIL), signer version 1,
 * SignedData version 1, the identifiers as dotted text, the signature placed
 * in the form fSignatureEncodedType, and the attribute blocks (A0 and A1, see
 * PKCS7SignatureAttributes.h) when given (NULL: none). Both blocks are taken
 * on success.
 * With `attached` the content is the sourceDataLen bytes at sourceData or,
 * when sourceData is NULL, the whole of sourceFile (read from its start while
 * the output is written, never held in memory for a FILE output); without it
 * both sources are ignored. The output goes, the first given, to *der and
 * *derLen (a new[] buffer owned by the caller), or to outFile at its position
 * with the number of bytes written stored in *outFileLen when given; with
 * both NULL nothing is written.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL identifier, der without
 * derLen, a negative length, a NULL buffer with a positive length, a
 * signature form not listed above, an SM2 form with a signature of other than
 * 64 bytes, a source file larger than INT32_MAX bytes, or attribute blocks too
 * large; QUZO_E_FAIL for attached content without a source, a certificate
 * that can't be read, or an identifier text that can't be encoded;
 * QUZO_E_READ_FAULT when the source file can't be measured or read whole;
 * QUZO_E_WRITE_FAULT when the output can't be written whole (what was
 * written stays); QUZO_E_ASN1_TOO_LARGE beyond MAX_ASN1_DATA_MEMORY_SIZE in
 * memory or INT32_MAX bytes in a file. */
QUZO_RESULT Encode_PKCS7Signature(const u8 *cert, int certLen, const u8 *sourceData, int sourceDataLen,
                                  FILE *sourceFile, bool attached, const char *contentTypeOID,
                                  const char *dataOID, const char *digestOID, NodeEx *signedAttributes,
                                  const char *digestEncryptionOID, const u8 *signature, int signatureLen,
                                  unsigned long fSignatureEncodedType, NodeEx *unsignedAttributes, u8 **der,
                                  int *derLen, FILE *outFile, int *outFileLen);

/* The SignedData SEQUENCE above, with signerInfos (taken on success) as its
 * last element. `cert` must be one DER certificate; version 0..127; the
 * content as for Encode_PKCS7Signature (a file source is measured here and
 * left at offset 0, and must stay open until the tree is written).
 * Returns QUZO_OK with the tree in *out; otherwise the codes of
 * Encode_PKCS7Signature's content and identifier checks. */
QUZO_RESULT ConstructNode_SignedData(int version, const char *digestOID, const char *dataOID,
                                     const u8 *sourceData, int sourceDataLen, FILE *sourceFile, bool attached,
                                     const u8 *cert, int certLen, NodeEx *signerInfos, NodeEx **out);

/* The SignerInfo SEQUENCE above, taking issuerAndSerialNumber and the
 * attribute blocks (NULL: none) on success; version 0..127.
 * Returns QUZO_OK with the tree in *out; otherwise the codes of
 * Encode_PKCS7Signature's signature and identifier checks. */
QUZO_RESULT ConstructNode_SignerInfo(int version, NodeEx *issuerAndSerialNumber, const char *digestOID,
                                     NodeEx *signedAttributes, const char *digestEncryptionOID,
                                     const u8 *signature, int signatureLen,
                                     unsigned long fSignatureEncodedType, NodeEx *unsignedAttributes,
                                     NodeEx **out);

/* IssuerAndSerialNumber: 30 { issuer, serialNumber } from the issuer Name's
 * DER (one SEQUENCE) and the serialNumber's DER (one INTEGER, whole TLV).
 * Returns QUZO_OK with the tree in *out; QUZO_E_INVALIDARG for a NULL
 * argument or bytes that are not one such element each. */
QUZO_RESULT ConstructNode_IssuerAndSerialNumber(const u8 *issuerDER, int issuerLen, const u8 *serialDER,
                                                int serialLen, NodeEx **out);

#endif /* SMKERNEL_PKCS7_SIGNATURE_H_ */
