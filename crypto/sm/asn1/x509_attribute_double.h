// X509_ATTRIBUTE_DOUBLE: an attribute (an object identifier and a value)
// whose value is one of four arms, chosen by `single`:
//
//   0  value.set                SET OF ANY  (the standard form, X.501)
//   1  value.single             ANY
//   2  value.challege_password  PrintableString, written bare (no SET)
//   3  value.tmppubkey          OCTET STRING, written bare (no SET)
//
// The package's X509_ATTRIBUTE is opaque and knows only the SET form, so
// this is a type of our own. Decoding takes a SET as arm 0 and anything else
// as arm 1; arms 2 and 3 come only from X509_ATTRIBUTE_set1_data_double.
// ("challege" is the name as it has always been spelt.)
#ifndef SMX_CRYPTO_SM_ASN1_X509_ATTRIBUTE_DOUBLE_H_
#define SMX_CRYPTO_SM_ASN1_X509_ATTRIBUTE_DOUBLE_H_

#include <openssl/asn1.h>
#include <openssl/safestack.h>

#ifdef __cplusplus
extern "C" {
#endif

#define X509_ATTRIBUTE_DOUBLE_SET 0
#define X509_ATTRIBUTE_DOUBLE_SINGLE 1
#define X509_ATTRIBUTE_DOUBLE_CHALLEGE_PASSWORD 2
#define X509_ATTRIBUTE_DOUBLE_TMPPUBKEY 3

typedef struct X509_ATTRIBUTE_DOUBLE_VALUE_st {
  int single;
  union {
    STACK_OF(ASN1_TYPE) * set;
    ASN1_TYPE *single;
    ASN1_PRINTABLESTRING *challege_password;
    ASN1_OCTET_STRING *tmppubkey;
  } value;
} X509_ATTRIBUTE_DOUBLE_VALUE;

typedef struct X509_ATTRIBUTE_DOUBLE_st {
  ASN1_OBJECT *object;
  X509_ATTRIBUTE_DOUBLE_VALUE *value;
} X509_ATTRIBUTE_DOUBLE;

DECLARE_ASN1_FUNCTIONS(X509_ATTRIBUTE_DOUBLE_VALUE)
DECLARE_ASN1_FUNCTIONS(X509_ATTRIBUTE_DOUBLE)
DEFINE_STACK_OF(X509_ATTRIBUTE_DOUBLE)

// Appends a new attribute to the list at *list (a new list is made there
// when *list is NULL): a copy of `obj` with the `len` bytes as its value,
// `type` B_ASN1_OCTET_STRING (512) giving a tmppubkey OCTET STRING (arm 3)
// and B_ASN1_PRINTABLESTRING (2) a challege_password PrintableString (arm 2),
// whose bytes must then be of the PrintableString alphabet (X.680 §41.4).
// Returns 1, or 0 with nothing appended and *list unchanged: NULL `list`,
// `obj` or `bytes`, negative `len`, any other `type`, bytes not printable, or
// a failed allocation.
int X509_ATTRIBUTE_set1_data_double(STACK_OF(X509_ATTRIBUTE_DOUBLE) * *list, const ASN1_OBJECT *obj, int type,
                                    const unsigned char *bytes, int len);

#ifdef __cplusplus
}  // extern "C"
#endif

#endif  // SMX_CRYPTO_SM_ASN1_X509_ATTRIBUTE_DOUBLE_H_
