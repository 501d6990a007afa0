// Finding the encryption certificate in a set that holds a signing
// certificate, the CAs above it and an encryption certificate: the first
// certificate outside the signing certificate's chain within the set.
//
// Both start from a certificate (the context's, or the set's first), mark it
// (every set entry equal to it, X509_cmp) and follow its issuer within the
// set (X509_check_issued, unmarked entries only) until a self-issued
// certificate or no issuer is found, and return the index in the set of the
// first unmarked certificate. Marks are the call's own, cleared at every
// call. -1 for a NULL or empty set, when memory runs out, or when every
// certificate is marked. Arguments are borrowed and only read.
#ifndef SMX_CRYPTO_SM_X509_ENC_CERT_INDEX_H_
#define SMX_CRYPTO_SM_X509_ENC_CERT_INDEX_H_

#include <openssl/x509_vfy.h>

namespace smx {

// Starts from the context's certificate; the set is the context's untrusted
// certificates.
int x509_get_enc_cert_index(X509_STORE_CTX *ctx);

// Starts from the set's first certificate.
int st_x509_get_enc_cert_index(STACK_OF(X509) * certs);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_X509_ENC_CERT_INDEX_H_
