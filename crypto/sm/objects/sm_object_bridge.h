// The bridge between the system's SM numbers and the package's runtime objects.
//
// For each row of the SM table the bridge knows the package's object with the
// same OID: the package's own SM2 curve (NID_sm2), SM3 (NID_sm3) and SM2-with-
// SM3 (NID_SM2_with_SM3), and, for the OIDs the package lacks, objects created
// once with OBJ_create. Creation runs at the first call of any function here,
// once, under C++'s thread-safe initialisation; afterwards everything only
// reads. The empty row 929 has no package object.
#ifndef SMX_CRYPTO_SM_OBJECTS_SM_OBJECT_BRIDGE_H_
#define SMX_CRYPTO_SM_OBJECTS_SM_OBJECT_BRIDGE_H_

namespace smx {

// The package's NID for the OID of system row `sm_nid`, or NID_undef (0) for
// 929, for numbers outside 920..930 and when the object could not be created.
int PackageNidFromSmNid(int sm_nid);

// The system number whose OID the package object `package_nid` carries, or
// NID_undef when `package_nid` is not bridged.
int SmNidFromPackageNid(int package_nid);

// The system number for a NID the package returned: the SM number when the
// package object is bridged; NID_undef for the package's own objects numbered
// 920 to 930 (dhpublicnumber and the brainpool curves P160r1 to P320t1), whose
// numbers mean SM objects in the system; otherwise `package_nid` unchanged.
int ToSystemNid(int package_nid);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_OBJECTS_SM_OBJECT_BRIDGE_H_
