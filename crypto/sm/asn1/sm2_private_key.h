// SM2_PRIVATEKEY: the SM2 private-key form, and the functions that read and
// write SM2 private keys in it.
//
//   SM2_PRIVATEKEY ::= SEQUENCE {
//     version    INTEGER,
//     privateKey INTEGER,                          -- d
//     parameters [0] EXPLICIT ECPKParameters OPTIONAL,
//     publicKey  [1] EXPLICIT BIT STRING OPTIONAL } -- the point's octets
//
// It is the ECPrivateKey of RFC 5915 §3 except that privateKey is an INTEGER,
// not an OCTET STRING, so the package's EC private-key decoder refuses it.
// privateKey is held as a BIGNUM that is cleared when freed; it must be a
// minimal, non-negative INTEGER.
#ifndef SMX_CRYPTO_SM_ASN1_SM2_PRIVATE_KEY_H_
#define SMX_CRYPTO_SM_ASN1_SM2_PRIVATE_KEY_H_

#include <openssl/asn1.h>
#include <openssl/bn.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SM2_PRIVATEKEY_st {
  long version;
  BIGNUM *privateKey;
  ECPKPARAMETERS *parameters;
  ASN1_BIT_STRING *publicKey;
} SM2_PRIVATEKEY;

// d2i_SM2_PRIVATEKEY, i2d_SM2_PRIVATEKEY, SM2_PRIVATEKEY_new and
// SM2_PRIVATEKEY_free, with the package's conventions. i2d fails (0) when
// privateKey is NULL or negative.
DECLARE_ASN1_FUNCTIONS(SM2_PRIVATEKEY)

// Decodes an SM2_PRIVATEKEY into an EC key, as the package's d2i_ECPrivateKey
// does for its own form: the curve from `parameters` when present (replacing
// the group of a key passed in), else the group the key already has; the
// point from `publicKey`, whose first octet sets the key's conversion form.
// The key must be a usable key pair: d must lie in 1..n-1, and without
// `publicKey` the point is derived as d*G; a `publicKey` that is not d*G is
// refused. `version` is not kept (the package's EC key has no place for it).
// With `key` not NULL, the key at *key is filled (a new one is made and
// stored there when *key is NULL). Returns the key, or NULL with an EC error
// on the queue (nothing stored, *in unchanged). Advances *in on success.
EC_KEY *d2i_SM2PrivateKey(EC_KEY **key, const unsigned char **in, long len);

// Encodes the key's d as an SM2_PRIVATEKEY with version 1: `parameters`
// unless the key's encoding flags hold EC_PKEY_NO_PARAMETERS, `publicKey`
// (the point in the key's conversion form, no unused bits) unless they hold
// EC_PKEY_NO_PUBKEY. A key without a point gets d*G written (the key is not
// changed). Returns the DER length, writing to *out as i2d functions do, or
// 0 with an error on the queue: NULL key, no group or no private key
// (ERR_R_PASSED_NULL_PARAMETER), d outside 1..n-1, or a failed step.
int i2d_SM2PrivateKey(const EC_KEY *key, unsigned char **out);

// i2d_SM2PrivateKey's output as PEM with the label "EC PRIVATE KEY",
// through the package's PEM writer (encrypted with `enc` as PEM_ASN1_write_bio
// does when `enc` is not NULL). 1 on success, 0 on failure.
int PEM_write_bio_SM2PrivateKey(BIO *out, const EC_KEY *key, const EVP_CIPHER *enc, const unsigned char *kstr,
                                int klen, pem_password_cb *cb, void *u);
int PEM_write_SM2PrivateKey(FILE *fp, const EC_KEY *key, const EVP_CIPHER *enc, const unsigned char *kstr,
                            int klen, pem_password_cb *cb, void *u);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_ASN1_SM2_PRIVATE_KEY_H_
