/* Object identifiers and algorithm identifiers as DER (ITU-T X.690 §8.19,
 * RFC 5280 §4.1.1.2), for the kernel's writers of SM2 ciphertexts, CMS
 * envelopes and PKCS#7 signed data.
 *
 * Identifiers are given as dotted decimal text ("1.2.156.10197.1.104"); names
 * such as "sm4-cbc" are refused. A text is valid when it has at least two
 * arcs of decimal digits separated by single dots, no arc but "0" starts with
 * 0, the first arc is 0, 1 or 2 and, under 0 and 1, the second is below 40
 * (X.660 §A.2). Buffers handed out are new[] allocations owned by the caller
 * (delete[]); nothing is handed out on a failure. Inputs are borrowed. */
#ifndef SMKERNEL_OBJECT_IDENTIFIERS_H_
#define SMKERNEL_OBJECT_IDENTIFIERS_H_

#include <stdbool.h>

#include "libs/smkernel/Misc.h"
#include "libs/smkernel/ResultCodes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The content-encryption identifier whose algorithm identifier takes the GCM
 * parameter form of Encode_AlgorithmIdentifier_GCM. Compared exactly. */
#define SMKERNEL_SM4_GCM_OID "1.2.156.10197.1.104.8"

/* The dotted text of the object numbered `nid`: the system's SM objects 920
 * to 930 from its own table (929 has none), every other number from the
 * crypto library's table. *oidText receives a zero-terminated new[] text and
 * *oidLength its length without the terminator.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL output; QUZO_E_FAIL for a
 * number without an identifier. */
QUZO_RESULT GetOIDFromNID(int nid, char **oidText, int *oidLength);

/* The DER of the identifier `oid`: the whole TLV 06 len content when
 * `bWithTag`, else the content octets alone. *out receives a new[] buffer,
 * *outLength its size.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL argument; QUZO_E_FAIL for a
 * text that is not a valid dotted identifier. */
QUZO_RESULT Encode_ObjectIdentifier(const char *oid, u8 **out, int *outLength, bool bWithTag);

/* An AlgorithmIdentifier: the OID TLV of `oid` followed by the `paramsLength`
 * parameter bytes at `params`, which must be zero or more whole DER elements
 * and are copied as they are (paramsLength 0: no parameters). Wrapped in a
 * SEQUENCE when `bWithSequence`, else the SEQUENCE's contents alone.
 * Returns QUZO_OK; QUZO_E_INVALIDARG for a NULL output or oid, a negative
 * paramsLength, NULL params with a positive length, or parameter bytes that
 * are not whole DER elements; QUZO_E_FAIL for an invalid identifier text. */
QUZO_RESULT Encode_AlgorithmIdentifier(const char *oid, const u8 *params, int paramsLength, u8 **out,
                                       int *outLength, bool bWithSequence);

/* As Encode_AlgorithmIdentifier with the GCM parameter form: the parameters
 * become SEQUENCE { params, INTEGER ivLength }, where `params` must be one DER
 * OCTET STRING (the IV) and ivLength is its content length as a minimal DER
 * INTEGER. A 12-byte IV gives 30 11 04 0C <IV> 02 01 0C.
 * Returns as Encode_AlgorithmIdentifier; QUZO_E_INVALIDARG also when params
 * is not exactly one OCTET STRING. */
QUZO_RESULT Encode_AlgorithmIdentifier_GCM(const char *oid, const u8 *params, int paramsLength, u8 **out,
                                           int *outLength, bool bWithSequence);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif /* SMKERNEL_OBJECT_IDENTIFIERS_H_ */
