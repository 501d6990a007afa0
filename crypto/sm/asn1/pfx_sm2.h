// PFX_SM2: the SM2 key container, one SM2 certificate with its private key
// encrypted under a password.
//
//   PFX_SM2 ::= SEQUENCE {
//     version     INTEGER,                -- 1
//     privateData PFX_SM2_PRIVATE_DATA,
//     publicData  PFX_SM2_PUBLIC_DATA }
//   PFX_SM2_PRIVATE_DATA ::= SEQUENCE {
//     dataID                 OBJECT IDENTIFIER,  -- 1.2.156.10197.6.1.4.2.1
//     dataEncryptedAlg       OBJECT IDENTIFIER,  -- 1.2.156.10197.1.104, SM4-CBC
//     encryptedSM2PrivateKey OCTET STRING }
//   PFX_SM2_PUBLIC_DATA ::= SEQUENCE {
//     dataID         OBJECT IDENTIFIER,          -- 1.2.156.10197.6.1.4.2.1
//     SM2Certificate OCTET STRING }              -- the certificate's bytes
//
// The types carry the structure only: the identifiers and the version are
// whatever the bytes hold. Freeing a PFX_SM2 frees its parts.
#ifndef SMX_CRYPTO_SM_ASN1_PFX_SM2_H_
#define SMX_CRYPTO_SM_ASN1_PFX_SM2_H_

#include <openssl/asn1.h>
#include <openssl/bio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct PFX_SM2_PRIVATE_DATA_st {
  ASN1_OBJECT *dataID;
  ASN1_OBJECT *dataEncryptedAlg;
  ASN1_OCTET_STRING *encryptedSM2PrivateKey;
} PFX_SM2_PRIVATE_DATA;

typedef struct PFX_SM2_PUBLIC_DATA_st {
  ASN1_OBJECT *dataID;
  ASN1_OCTET_STRING *SM2Certificate;
} PFX_SM2_PUBLIC_DATA;

typedef struct PFX_SM2_st {
  ASN1_INTEGER *version;
  PFX_SM2_PRIVATE_DATA *privateData;
  PFX_SM2_PUBLIC_DATA *publicData;
} PFX_SM2;

DECLARE_ASN1_FUNCTIONS(PFX_SM2_PRIVATE_DATA)
DECLARE_ASN1_FUNCTIONS(PFX_SM2_PUBLIC_DATA)
DECLARE_ASN1_FUNCTIONS(PFX_SM2)

// Reads one DER PFX_SM2 from `in` (ASN1_item_d2i_bio). Returns it, owned by
// the caller, or NULL; when `out` is not NULL the result is also stored
// there (the package's d2i conventions).
PFX_SM2 *d2i_SM2_PFX_bio(BIO *in, PFX_SM2 **out);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_ASN1_PFX_SM2_H_
