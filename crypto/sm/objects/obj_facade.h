// Object lookups of the package, extended by the system's SM rows.
//
// Same signatures and conventions as the package's functions of the same
// names. The SM numbers 920 to 930 are answered from the system's own table
// (sm_object_table.h); every other number is the package's and is passed to
// it unchanged. Lookups by name, OID text or object return the system number
// for an SM object, whichever spelling found it: "sm3", "ChinaSM3", the
// package's "SM3" and "1.2.156.10197.1.401" all give 922. The package's own
// objects numbered 920 to 930 (dhpublicnumber, brainpoolP160r1 to P320t1)
// are unknown here (NID_undef): their numbers mean SM objects in the system.
//
// Product code calls these, always written smx::OBJ_..., never the package's
// functions directly (scripts/check_sm_nids enforces it), because the package
// gives the numbers 920 to 930 to unrelated objects.
#ifndef SMX_CRYPTO_SM_OBJECTS_OBJ_FACADE_H_
#define SMX_CRYPTO_SM_OBJECTS_OBJ_FACADE_H_

#include <openssl/objects.h>

#include "crypto/sm/objects/sm_nids.h"

namespace smx {

// Short and long name of `n`; null (with OBJ_R_UNKNOWN_NID raised, as the
// package does for its unassigned numbers) for the empty row 929.
const char* OBJ_nid2sn(int n);
const char* OBJ_nid2ln(int n);

// The object for `n`. For an SM row this is the package's object for the same
// OID (get0: owned by the package, never freed by the caller), so DER and text
// conversions work on it; null for 929.
ASN1_OBJECT* OBJ_nid2obj(int n);

// The number of object `o`: the system number when its OID is one of the SM
// rows, otherwise the package's answer.
int OBJ_obj2nid(const ASN1_OBJECT* o);

// Number for a short name, long name, or (OBJ_txt2nid) either name or a
// dotted OID text. NID_undef when unknown.
int OBJ_txt2nid(const char* s);
int OBJ_sn2nid(const char* s);
int OBJ_ln2nid(const char* s);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_OBJECTS_OBJ_FACADE_H_
