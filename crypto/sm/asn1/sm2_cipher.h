// SM2Cipher: the DER form of an SM2 ciphertext C1 || C2 || C3
// (GB/T 32918.4 §6.1; the structure of GM/T 0009).
//
//   SM2Cipher ::= SEQUENCE {
//     XCoordinate INTEGER,       -- x1 of C1
//     YCoordinate INTEGER,       -- y1 of C1
//     HASH        OCTET STRING,  -- C3, 32 bytes
//     cipherText  OCTET STRING } -- C2, as long as the message
//
// The coordinates are written as minimal DER INTEGERs of the numbers (a 00
// octet in front of a set top bit, no padding to 32 bytes); a reader
// left-pads them back to 32 bytes. Read are all INTEGERs of values below
// 2^256, also with leading 00 octets (coders that write the 32 octets of a
// coordinate as they stand, or a 00 octet and then the 32). They are held as
// BIGNUMs that are cleared when freed.
//
// Generated with the package's template machinery: d2i_SM2Cipher,
// i2d_SM2Cipher, SM2Cipher_new and SM2Cipher_free follow the package's
// conventions (d2i returns the object or NULL and advances *in; i2d returns
// the DER length, writing when `out` is not NULL, and 0 or less on failure;
// _new returns an object with zero coordinates and empty strings).
//
// Both directions check the form of an SM2 ciphertext on the curves of the
// system: coordinates that are non-negative and below 2^256, HASH of exactly
// 32 bytes.
#ifndef SMX_CRYPTO_SM_ASN1_SM2_CIPHER_H_
#define SMX_CRYPTO_SM_ASN1_SM2_CIPHER_H_

#include <openssl/asn1.h>
#include <openssl/bn.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SM2Cipher_st {
  BIGNUM *XCoordinate;
  BIGNUM *YCoordinate;
  ASN1_OCTET_STRING *HASH;
  ASN1_OCTET_STRING *cipherText;
} SM2Cipher;

DECLARE_ASN1_FUNCTIONS(SM2Cipher)

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_ASN1_SM2_CIPHER_H_
