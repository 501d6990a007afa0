/* The kernel's CMS digital envelopes (RFC 5652 §6): a ContentInfo of type
 * EnvelopedData with exactly one key-transport recipient,
 *
 *   30 { 06 envelopeType, A0 { 30 { 02 01 02,
 *          31 { 30 { 02 01 02, 80 rid, 30 { 06 keyEncryption, 05 00 }, 04 encryptedKey } },
 *          30 { 06 contentType, 30 { 06 contentEncryption, params }, 80 encryptedContent } } } }
 *
 * rid being the recipient certificate's subject key identifier ([0]
 * IMPLICIT). The codec neither encrypts nor judges algorithms: the callers
 * choose and check identifiers, keys and IVs.
 *
 * The decoders take DER and the BER that the package's streaming CMS writer
 * produces (indefinite lengths; the encryptedContent as A0 holding OCTET
 * STRINGs, whose values are the ciphertext in order). Every output pointer of
 * a decoder may be NULL: a piece is handed out only when its pointer is
 * given, and its length whenever its length pointer is given. Buffers are
 * new[] allocations owned by the caller (delete[]); identifier texts are
 * dotted decimal, zero-terminated, the length not counting the terminator.
 * Nothing is handed out on a failure. Inputs are borrowed.
 *
 * This header is C++, like the tree engine's. */
#ifndef SMKERNEL_CMS_ENVELOPE_OPERATIONS_H_
#define SMKERNEL_CMS_ENVELOPE_OPERATIONS_H_

#include <stdio.h>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

/* The largest rid, encryptedKey and IV the decoders accept: real ones are
 * tens to hundreds of bytes, and a hostile length is refused before anything
 * is allocated for it. */
static const int64_t MAX_ENVELOPE_PIECE_SIZE = 0x10000;

/* The envelope above, version 2 in both places, the key-encryption
 * algorithm with NULL parameters (05 00), the content-encryption algorithm
 * with the `paramsLength` parameter bytes at `params` (whole DER elements,
 * e.g. 04 10 <IV>; the GCM form for SMKERNEL_SM4_GCM_OID).
 * With `encryptedContent` NULL the output is the streamed form: it ends with
 * the encryptedContent's identifier and length octets announcing
 * `encryptedContentLength` bytes, which every enclosing length counts; the
 * caller writes exactly that many ciphertext bytes behind it, and header plus
 * ciphertext equals the envelope encoded with the content given.
 * On success *der receives the encoding (owned by the caller) and *derLength
 * its size.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL identifier or output, a
 * negative length or a NULL buffer with a positive length; QUZO_E_FAIL for an
 * identifier text that can't be encoded; QUZO_E_ASN1_TOO_LARGE when the
 * encoding held in memory would exceed MAX_ASN1_DATA_MEMORY_SIZE. */
QUZO_RESULT Encode_CMSEnvelope(const char *envelopeTypeOid, const u8 *rid, int ridLength,
                               const char *keyEncryptionOid, const u8 *encryptedKey, int encryptedKeyLength,
                               const char *contentTypeOid, const char *contentEncryptionOid, const u8 *params,
                               int paramsLength, const u8 *encryptedContent, int encryptedContentLength,
                               u8 **der, int *derLength);

/* Decodes the envelope at the start of the `derLength` bytes at `der`; bytes
 * after it are not looked at. Hands out the rid, the encryptedKey, the ciphertext
 * (in a buffer one byte longer, the extra byte zero and not counted), both
 * algorithm identifiers as text, and the IV: the value of the
 * content-encryption parameters (the 16 IV bytes of 04 10 <IV>); an empty
 * value (05 00) gives a NULL IV of length 0.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL der, a derLength below 1, or
 * a buffer pointer given without its length pointer; QUZO_E_FAIL when the
 * bytes do not parse or an algorithm identifier can't be read;
 * QUZO_E_ENVELOPE_UNSUPPORTED for any other shape (element counts, more than
 * one recipient, parameters that are not one primitive element, ciphertext
 * nested deeper than OCTET STRINGs in the encryptedContent) and for a rid, key or IV longer than
 * MAX_ENVELOPE_PIECE_SIZE. */
QUZO_RESULT Decode_CMSEnvelopeData(const u8 *der, int derLength, u8 **rid, int *ridLength, u8 **encryptedKey,
                                   int *encryptedKeyLength, u8 **encryptedContent,
                                   int *encryptedContentLength, char **keyEncryptionOid,
                                   int *keyEncryptionOidLength, char **contentEncryptionOid,
                                   int *contentEncryptionOidLength, u8 **iv, int *ivLength);

/* As Decode_CMSEnvelopeData over the whole of `file` (from its start,
 * whatever its position), except for the ciphertext, which is not read: the
 * encryptedContent element is handed out in *encryptedContentNode with its
 * children, taken out of the parsed tree (no copy is made), owned by the
 * caller (delete); it refers to `file` and is valid while the stream stays
 * open. A primitive element's value is the
 * whole ciphertext; a constructed one holds it in its OCTET STRING children,
 * in order. The stream is set back to its position before the call, also on
 * a failure.
 * Returns as Decode_CMSEnvelopeData, with QUZO_E_INVALIDARG for a NULL file,
 * and QUZO_E_FAIL also when the stream's position can't be taken or
 * restored. */
QUZO_RESULT Decode_CMSEnvelopeFile(FILE *file, u8 **rid, int *ridLength, u8 **encryptedKey,
                                   int *encryptedKeyLength, NodeEx **encryptedContentNode,
                                   char **keyEncryptionOid, int *keyEncryptionOidLength,
                                   char **contentEncryptionOid, int *contentEncryptionOidLength, u8 **iv,
                                   int *ivLength);

#endif /* SMKERNEL_CMS_ENVELOPE_OPERATIONS_H_ */
