/* Attributes of a PKCS#7 SignerInfo (RFC 2315 §9.2, RFC 5652 §5.3):
 *
 *   Attribute ::= SEQUENCE { attrType OBJECT IDENTIFIER, attrValues SET }
 *
 * built as NodeEx trees of the tree engine (ASN1EngineEx.h) and collected
 * into the SignerInfo's blocks, [0] (A0, authenticatedAttributes) and [1]
 * (A1, unauthenticatedAttributes), and looked up in such a block as the
 * signed-data readers hand it out.
 *
 * Identifier texts are dotted decimal (ObjectIdentifiers.h). Attribute
 * values are given already encoded, one or more whole DER elements (04 20
 * and a 32-byte digest for a messageDigest), and are written in the order
 * given. Built trees are owned by the caller, who adds them to a parent or
 * deletes them; nothing is handed out on a failure. Buffers handed out are
 * new[] allocations owned by the caller (delete[]). This header is C++, like
 * the tree engine's. */
#ifndef SMKERNEL_PKCS7_SIGNATURE_ATTRIBUTES_H_
#define SMKERNEL_PKCS7_SIGNATURE_ATTRIBUTES_H_

#include <vector>

#include "libs/smkernel/ASN1EngineEx.h"
#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

/* Attribute 30 { 06 attrType, 31 { values } } owning a copy of the
 * valuesLen bytes at `values`.
 * Returns QUZO_OK with the tree in *out; QUZO_E_INVALIDARG for a NULL
 * argument, a negative valuesLen, or values that are not one or more whole
 * DER elements; QUZO_E_FAIL for an invalid identifier text. */
QUZO_RESULT ConstructNode_Attribute(const char *attrTypeOID, const u8 *values, int valuesLen, NodeEx **out);

/* A block A0 (signed) or A1 (unsigned) over the attribute trees in
 * *attributes, in order: each becomes a child of the block and its entry is
 * set to NULL (NULL entries are skipped). Nothing is taken on a failure.
 * Returns QUZO_OK with the block in *out; QUZO_E_INVALIDARG for a NULL
 * argument or attributes too long together for a block. */
QUZO_RESULT ConstructNode_SignedAttributes(std::vector<NodeEx *> *attributes, NodeEx **out);
QUZO_RESULT ConstructNode_UnsignedAttributes(std::vector<NodeEx *> *attributes, NodeEx **out);

/* A block of the one attribute ConstructNode_Attribute makes.
 * Returns as ConstructNode_Attribute. */
QUZO_RESULT ConstructNode_SignedAttributes_SingleItem(const char *attrTypeOID, const u8 *values,
                                                      int valuesLen, NodeEx **out);
QUZO_RESULT ConstructNode_UnsignedAttributes_SingleItem(const char *attrTypeOID, const u8 *values,
                                                        int valuesLen, NodeEx **out);

/* The value octets (every value's encoding, one after the other) of the
 * first attribute of type `attrTypeOID` in the attribute block in the
 * blockLen bytes at `block`; the block's own tag is not looked at.
 * Attributes are checked in order up to the match; those after it are not
 * looked at. *values and *valuesLen are set only when both are given.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL block or identifier or a
 * blockLen below 1; the code of Encode_ObjectIdentifier for an invalid
 * identifier text; QUZO_E_BAD_ASN1 when the block does not parse, holds no
 * attribute, an attribute before or at the match is not a SEQUENCE of an
 * OBJECT IDENTIFIER and one more element, the match's values are not a
 * non-empty SET, or no attribute has that type. */
QUZO_RESULT ParseSignedUnsignedAttributes(const u8 *block, int blockLen, const char *attrTypeOID, u8 **values,
                                          int *valuesLen);

#endif /* SMKERNEL_PKCS7_SIGNATURE_ATTRIBUTES_H_ */
