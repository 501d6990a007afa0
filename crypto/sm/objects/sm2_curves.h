// The two SM2 curves and the package's curve lookups, extended by them.
//
// 920 is the recommended curve of GB/T 32918.5, 921 the example curve of the
// worked examples in GB/T 32918.2 to .4. Both groups are built once from our
// own constants with the package's default prime-field method (cofactor 1),
// cached read-only for the life of the process, and handed out as copies.
// Group 920 carries the package's SM2 curve name (NID_sm2), so its encodings
// name the OID 1.2.156.10197.1.301 and the package treats keys on it as SM2
// keys; group 921 has no package name and encodes its explicit parameters.
#ifndef SMX_CRYPTO_SM_OBJECTS_SM2_CURVES_H_
#define SMX_CRYPTO_SM_OBJECTS_SM2_CURVES_H_

#include <openssl/ec.h>

#include <cstddef>

#include "crypto/sm/objects/sm_nids.h"

namespace smx {

// A new group for curve `nid`, owned by the caller (free with EC_GROUP_free,
// or hold in smx::UniquePtr<EC_GROUP>). 920 and 921 are copies of the cached
// SM2 groups; the other SM numbers (922 to 930) are no curves and give null
// with EC_R_UNKNOWN_GROUP raised; every other number is the package's curve.
EC_GROUP* EC_GROUP_new_by_curve_name(int nid);

// The package's built-in curves with 920 and 921 inserted right after
// prime256v1 (415). The package's curves numbered 921 to 930 (brainpool) are
// not listed: those numbers are SM objects here. Fills r[0 .. min(nitems,
// total)) and returns the total; r == NULL or nitems == 0 only asks for it.
size_t EC_get_builtin_curves(EC_builtin_curve* r, size_t nitems);

// The cached group of SM2 curve 920 or 921 (get0: shared, read-only, never
// freed by the caller, valid until the process ends), for internal code that
// only reads it; null for any other number or if the group could not be built.
const EC_GROUP* Sm2CurveGet0(int nid);

// 920 or 921 when `group` is equal (EC_GROUP_cmp) to that SM2 curve, else
// NID_undef. Works for groups that carry no curve name, such as 921's.
int Sm2CurveNid(const EC_GROUP* group);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_OBJECTS_SM2_CURVES_H_
