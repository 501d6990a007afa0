// PKCS#12 files whose authenticated safes carry the SM data content type
// sm-pkcs7-data (1.2.156.10197.6.1.4.2.1, system number 928, GM/T 0010).
//
// The package's PKCS#12 code accepts only the standard data type. The outer
// content type is rewritten at DER level, with the kernel's tree engine,
// before the package decodes the file: the MAC covers the content octets
// only, so it still verifies. Inner safe contents typed 928 are re-typed in
// memory before they are unpacked. Files without any 928 take the package's
// own path unchanged.
//
// These names are also exported by the package; ours live in namespace smx.
#ifndef SMKERNEL_SM_PKCS12_H_
#define SMKERNEL_SM_PKCS12_H_

#include <openssl/pkcs12.h>

namespace smx {

// As the package's d2i_PKCS12, after turning an outer content type 928 into
// data (21). NULL when the input does not decode.
PKCS12* d2i_PKCS12(PKCS12** out, const unsigned char** in, long len);

// As the package's PKCS12_unpack_authsafes, with inner contents typed 928
// turned into data. The stack and its objects are freed with
// sk_PKCS7_pop_free(stack, ::PKCS7_free).
STACK_OF(PKCS7) * PKCS12_unpack_authsafes(const PKCS12* p12);

// As the package's PKCS12_parse (the same key, certificate and further
// certificates, the same MAC check), read by smkernel::ReadPfx
// (CertificatePfx.h): inner contents typed 928 are read as data, the MAC is
// verified over the octets as they came, every derivation is charged to the
// file's work budget before it runs (each iteration count at most
// 1,000,000, the whole file at most 4,000,000 units) and each encrypted safe
// is decrypted once. A file over a bound fails before the derivation that
// would pass it.
int PKCS12_parse(PKCS12* p12, const char* pass, EVP_PKEY** pkey, X509** cert, STACK_OF(X509) * *ca);

}  // namespace smx

#endif  // SMKERNEL_SM_PKCS12_H_
