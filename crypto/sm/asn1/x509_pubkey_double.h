// X509_PUBKEY_DOUBLE: an SM2 public key as a 136-byte key blob.
//
//   X509_PUBKEY_DOUBLE ::= SEQUENCE {   -- may be written with indefinite length
//     version   INTEGER,
//     tmppubkey OCTET STRING }          -- the blob below
//
// The blob, as key-container interfaces lay out a 256-bit ECC public key
// with room for 512-bit coordinates (numbers least significant byte first):
//
//   bytes   0..3    00 B4 00 00   the number 0xB400
//   bytes   4..7    00 01 00 00   the bit length 256
//   bytes   8..39   x, 32 bytes big-endian
//   bytes  40..71   zeros
//   bytes  72..103  y, 32 bytes big-endian
//   bytes 104..135  zeros
#ifndef SMX_CRYPTO_SM_ASN1_X509_PUBKEY_DOUBLE_H_
#define SMX_CRYPTO_SM_ASN1_X509_PUBKEY_DOUBLE_H_

#include <openssl/asn1.h>
#include <openssl/evp.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct X509_PUBKEY_DOUBLE_st {
  ASN1_INTEGER *version;
  ASN1_OCTET_STRING *tmppubkey;
} X509_PUBKEY_DOUBLE;

DECLARE_ASN1_FUNCTIONS(X509_PUBKEY_DOUBLE)

// Bytes of the blob.
#define X509_PUBKEY_DOUBLE_BLOB_LEN 136

// Builds a new X509_PUBKEY_DOUBLE with version 1 and the blob of the public
// point of `pkey`, an EC or SM2 key whose point encodes as 65 octets (an
// uncompressed 256-bit point). On success frees any object at *out, stores
// the new one there (owned by the caller) and returns 1. Returns 0, with
// *out unchanged, for NULL arguments, another key type, another point size
// (a compressed point, another curve) or a failed allocation.
int X509_PUBKEY_DOUBLE_set(X509_PUBKEY_DOUBLE **out, EVP_PKEY *pkey);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_ASN1_X509_PUBKEY_DOUBLE_H_
