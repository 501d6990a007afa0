// A DER INTEGER that is never negative, held as a BIGNUM that is cleared
// when freed: the coordinates of SM2Cipher and the private key of
// SM2_PRIVATEKEY.
//
// The package's BIGNUM item decodes the magnitude of any INTEGER body: it
// reads FF (-1) as 255 and accepts 00 01 for 1, so a structure holding one
// would decode hostile bytes that do not re-encode to themselves. This item
// refuses negative numbers, non-minimal bodies and empty bodies (X.690
// §8.3.2), and writes the minimal body: a 00 octet in front when the top bit
// is set, a single 00 for zero.
//
// SMX_UNSIGNED_BIGNUM_256 writes the same minimal body but reads every
// non-negative INTEGER below 2^256, leading 00 octets included: coders of
// SM2 ciphertexts that write the 32-octet coordinate as it stands keep a
// leading 00 octet in 32 octets, or put a 00 octet in front of all 32
// (33 octets) whatever the top bit. Negative bodies, empty bodies and values
// of 2^256 or more are refused.
#ifndef SMX_CRYPTO_SM_ASN1_UNSIGNED_BIGNUM_H_
#define SMX_CRYPTO_SM_ASN1_UNSIGNED_BIGNUM_H_

#include <openssl/asn1t.h>

#ifdef __cplusplus
extern "C" {
#endif

DECLARE_ASN1_ITEM(SMX_UNSIGNED_BIGNUM)
DECLARE_ASN1_ITEM(SMX_UNSIGNED_BIGNUM_256)

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_ASN1_UNSIGNED_BIGNUM_H_
