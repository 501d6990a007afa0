/* Builders of the kernel's CMS structures (RFC 5652) as NodeEx trees of the
 * tree engine (ASN1EngineEx.h), written out with EncodeASN1ToMemory or
 * EncodeASN1ToFile.
 *
 * Each builder stores a new tree in *node (owned by the caller, released by
 * deleting its root) and returns QUZO_OK; on a failure it releases what it
 * built, leaves *node untouched and returns the failing step's code. Built
 * leaves own a copy of their value bytes. Identifier texts follow
 * ObjectIdentifiers.h; parameter bytes are zero or more whole DER elements.
 * Versions are small INTEGERs: 0 to 127, one content octet.
 *
 * This header is C++, like the engine's. */
#ifndef SMKERNEL_ASN1_BUILDERS_H_
#define SMKERNEL_ASN1_BUILDERS_H_

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ObjectIdentifiers.h"
#include "libs/smkernel/ResultCodes.h"

/* Leaf 06 holding the content octets of `oid`.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument; QUZO_E_FAIL for an
 * invalid identifier text. */
QUZO_RESULT ConstructNode_ObjectIdentifier(const char *oid, NodeEx **node);

/* Leaf 30 whose value is the OID TLV of `oid` and the parameter bytes: an
 * AlgorithmIdentifier held as one pre-encoded value.
 * Returns as Encode_AlgorithmIdentifier. */
QUZO_RESULT ConstructNode_AlgorithmIdentifier(const char *oid, const u8 *params, int paramsLength,
                                              NodeEx **node);

/* KeyTransRecipientInfo (RFC 5652 §6.2.1):
 * 30 { 02 01 version, 80 rid, 30 keyEncryptionAlgorithm, 04 encryptedKey },
 * rid being the subjectKeyIdentifier bytes as [0] IMPLICIT.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a version outside 0..127, a NULL
 * output, a negative length or a NULL buffer with a positive length, or
 * parameter bytes that are not whole DER elements; QUZO_E_FAIL for an
 * invalid identifier text. */
QUZO_RESULT ConstructNode_KeyTransRecipientInfo(int version, const u8 *rid, int ridLength,
                                                const char *keyEncryptionOid, const u8 *params,
                                                int paramsLength, const u8 *encryptedKey,
                                                int encryptedKeyLength, NodeEx **node);

/* EncryptedContentInfo (RFC 5652 §6.1):
 * 30 { 06 contentType, 30 contentEncryptionAlgorithm, 80 encryptedContent }.
 * The algorithm identifier takes the GCM form (Encode_AlgorithmIdentifier_GCM)
 * when contentEncryptionOid is exactly SMKERNEL_SM4_GCM_OID. With
 * encryptedContent NULL the [0] leaf is header-only: it announces
 * encryptedContentLength bytes that the caller streams after the encoding.
 * Returns as ConstructNode_KeyTransRecipientInfo. */
QUZO_RESULT ConstructNode_EncryptedContentInfo(const char *contentTypeOid, const char *contentEncryptionOid,
                                               const u8 *params, int paramsLength, const u8 *encryptedContent,
                                               int encryptedContentLength, NodeEx **node);

/* EnvelopedData (RFC 5652 §6.1):
 * 30 { 02 01 version, recipientInfos, encryptedContentInfo }. On success the
 * tree takes ownership of both given nodes; on a failure the caller keeps
 * them.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a version outside 0..127 or a NULL
 * argument. */
QUZO_RESULT ConstructNode_EnvelopedData(int version, NodeEx *recipientInfos, NodeEx *encryptedContentInfo,
                                        NodeEx **node);

/* ContentInfo (RFC 5652 §3): 30 { 06 contentType, A0 { content } }. On
 * success the tree takes ownership of `content`; on a failure the caller
 * keeps it.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument; QUZO_E_FAIL for an
 * invalid identifier text. */
QUZO_RESULT ConstructNode_ContentInfo(const char *contentTypeOid, NodeEx *content, NodeEx **node);

#endif /* SMKERNEL_ASN1_BUILDERS_H_ */
