/* The kernel's readers of PKCS#7 signed data (RFC 2315 §9), the form
 * PKCS7Signature.h writes and what other writers make of it: DER, or BER with
 * indefinite lengths. Only the first SignerInfo is read.
 *
 * What they hand out:
 * - the signer certificate's DER: the one certificate of certificates [0],
 *   or, when there are several, the first whose serialNumber equals the
 *   signer's (a signer of version 1); none (NULL, 0) when there is no match;
 * - the signature: 64 bytes r || s for an SM2 signature (SEQUENCE { r, s },
 *   two INTEGERs in the SignerInfo, or an OCTET STRING holding the SEQUENCE
 *   under the SM content type 1.2.156.10197.6.1.4.2.2); an OCTET STRING's
 *   value as it stands under signedData (1.2.840.113549.1.7.2);
 * - the content (memory reader: a copy, in a buffer one byte longer whose
 *   extra byte is zero and not counted; FILE reader: its place in the file);
 *   none for a detached signature;
 * - the digest and digest-encryption algorithms as dotted text;
 * - the attribute blocks whole ([0] A0 and [1] A1, PKCS7SignatureAttributes.h).
 * Every output pointer may be NULL: a piece is handed out only when its
 * pointer is given, its length whenever its length pointer is given; a piece
 * that is absent is handed out as NULL with length 0. Buffers are new[]
 * allocations owned by the caller (delete[]), texts zero-terminated with the
 * length not counting the terminator. Nothing is handed out on a failure.
 * Inputs are borrowed. This header is C++, like the tree engine's. */
#ifndef SMKERNEL_PKCS7_SIGNATURE_READERS_H_
#define SMKERNEL_PKCS7_SIGNATURE_READERS_H_

#include <openssl/types.h>
#include <stdio.h>

#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

/* Reads the signed data in the derLen bytes at `der`.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL der, a derLen below 1, or a
 * buffer pointer given without its length pointer; QUZO_E_FAIL when the bytes
 * do not parse or an algorithm identifier can't be read; the code of
 * Decode_SM2Q1 for an OCTET STRING under the SM content type that is no SM2
 * signature; QUZO_E_BAD_PKCS7 for every other fault of the shape: missing
 * elements, a signer version other than 1 where the certificate must be
 * found by serial number, r or s under 28 octets or not an INTEGER, an
 * encrypted digest of another form, an OCTET STRING under another content
 * type, content in pieces of other than OCTET STRINGs, bytes after the
 * signed data, a certificate, signature or attribute block larger than
 * MAX_ASN1_DATA_MEMORY_SIZE. The content has no limit of its own: its copy
 * is never larger than the caller's buffer. */
QUZO_RESULT ParsePKCS7Signature(const u8 *der, int derLen, u8 **cert, int *certLen, u8 **signature,
                                int *signatureLen, u8 **content, int *contentLen, char **digestOID,
                                int *digestOIDLen, char **digestEncryptionOID, int *digestEncryptionOIDLen,
                                u8 **signedAttributes, int *signedAttributesLen, u8 **unsignedAttributes,
                                int *unsignedAttributesLen);

/* As ParsePKCS7Signature over `file` from its position on entry to its end
 * (the signed data may follow other data in the file), for attached
 * signatures only, and without reading the content: *contentOffset receives
 * the file offset of its first byte, counted from the start of the file, and
 * *contentLen its length, which locate exactly the bytes the memory reader
 * copies. The stream is set back to its position before the call, also on a
 * failure.
 * Returns as ParsePKCS7Signature, with QUZO_E_INVALIDARG for a NULL file,
 * QUZO_E_FAIL also when the stream's position can't be taken or restored,
 * and QUZO_E_BAD_PKCS7 also when a piece can't be read, and
 * for a detached signature, content in more than one piece (BER), or content
 * longer than INT32_MAX bytes. */
QUZO_RESULT ParsePKCS7AttachedSignatureFile(FILE *file, u8 **cert, int *certLen, u8 **signature,
                                            int *signatureLen, long long *contentOffset, int *contentLen,
                                            char **digestOID, int *digestOIDLen, char **digestEncryptionOID,
                                            int *digestEncryptionOIDLen, u8 **signedAttributes,
                                            int *signedAttributesLen, u8 **unsignedAttributes,
                                            int *unsignedAttributesLen);

/* Reads the signed data in the derLen bytes at `der` with the package's
 * PKCS#7 decoder (the SM content types read like the standard ones): the
 * first signer's certificate (*signerCert: get1, the caller frees it with
 * X509_free), its digest algorithm's number (*digestNID, the system's SM
 * numbers for SM objects, e.g. 922 for SM3), its encrypted digest and the
 * content (a copy each; none for a detached signature).
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL der, a derLen below 1, or a
 * buffer pointer given without its length pointer; QUZO_E_BAD_PKCS7 when the
 * package can't decode the bytes, they are not signed data (types 22 and
 * 930), or the signer, its certificate or its digest algorithm is missing or
 * unknown. */
QUZO_RESULT DecodeRSAPKCS7Signature(const u8 *der, int derLen, X509 **signerCert, int *digestNID,
                                    u8 **encryptedDigest, int *encryptedDigestLen, u8 **content,
                                    int *contentLen);

#endif /* SMKERNEL_PKCS7_SIGNATURE_READERS_H_ */
