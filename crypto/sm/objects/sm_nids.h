// The system's numbers (NIDs) for the SM objects.
//
// The system numbers its SM objects 920 to 930. The OpenSSL package uses the
// same numbers for unrelated objects (920 is dhpublicnumber, 921 to 930 are
// brainpool curves), so these numbers are only ever answered by our own object
// table (sm_object_table.h) and the facade in namespace smx (obj_facade.h,
// sm2_curves.h); they are never passed to a libcrypto function. The names live
// in namespace smx so that they cannot collide with the package's NID_ macros
// (the package's NID_sm3, for example, is 1143).
#ifndef SMX_CRYPTO_SM_OBJECTS_SM_NIDS_H_
#define SMX_CRYPTO_SM_OBJECTS_SM_NIDS_H_

#include <openssl/obj_mac.h>

// A package macro of the same name would silently replace a constant below.
#if defined(NID_prime256v1SM2) || defined(NID_prime256v1SM2TEST) || defined(NID_ChinaSM3) ||    \
    defined(NID_ChinaSM4_CBC) || defined(NID_ChinaSM2withSM3) || defined(NID_ChinaSM1_CBC) ||   \
    defined(NID_ChinaZUC) || defined(NID_ChinaSM2withSM3PKCS7) || defined(NID_SM_pkcs7_data) || \
    defined(NID_SM_pkcs7_signed)
#error "the OpenSSL headers define a macro named like one of the system's SM NIDs"
#endif

namespace smx {

// SM2 recommended curve of GB/T 32918.5; the curve of every SM2 operation.
inline constexpr int NID_prime256v1SM2 = 920;
// The 256-bit example curve of the worked examples in GB/T 32918.2 to .4.
inline constexpr int NID_prime256v1SM2TEST = 921;
// SM3 digest (GB/T 32905).
inline constexpr int NID_ChinaSM3 = 922;
// SM4 in CBC mode (GB/T 32907).
inline constexpr int NID_ChinaSM4_CBC = 923;
// Signature algorithm SM2 with SM3 (certificates, requests, revocation lists).
inline constexpr int NID_ChinaSM2withSM3 = 924;
// SM1 in CBC mode: an identifier only, no cipher stands behind it.
inline constexpr int NID_ChinaSM1_CBC = 925;
// ZUC stream cipher.
inline constexpr int NID_ChinaZUC = 926;
// Signature algorithm of PKCS#7 signer infos made with SM2 and SM3.
inline constexpr int NID_ChinaSM2withSM3PKCS7 = 927;
// SM PKCS#7 content types (GM/T 0010): data and signed data.
inline constexpr int NID_SM_pkcs7_data = 928;
inline constexpr int NID_SM_pkcs7_signed = 930;

// The range of the system's SM rows. 929 is an empty row: no names, no OID.
inline constexpr int kSmNidFirst = 920;
inline constexpr int kSmNidLast = 930;

}  // namespace smx

#endif  // SMX_CRYPTO_SM_OBJECTS_SM_NIDS_H_
