// Digest and cipher lookup by name, answering the SM names with our own
// algorithms from the provider "smx" and every other name from the package.
#ifndef SMX_CRYPTO_SM_PROVIDER_EVP_FACADE_H_
#define SMX_CRYPTO_SM_PROVIDER_EVP_FACADE_H_

#include <openssl/types.h>

namespace smx {

// "sm3", "ChinaSM3", "sm2-sm3", "ChinaSM2withSM3" and "tls1-sm3" (any case)
// give smx::EVP_sm3(); other names go to the package's EVP_get_digestbyname.
// get0: the result is not freed by the caller.
const EVP_MD* EVP_get_digestbyname(const char* name);

// "sm4-cbc" and "ChinaSM4-CBC" give smx::EVP_sm4_cbc(), "zuc" and "ChinaZUC"
// smx::EVP_zuc(); "sm1-cbc" and "ChinaSM1-CBC" name an identifier without a
// cipher and give NULL; other names go to the package's
// EVP_get_cipherbyname. get0, as above.
const EVP_CIPHER* EVP_get_cipherbyname(const char* name);

}  // namespace smx

#endif  // SMX_CRYPTO_SM_PROVIDER_EVP_FACADE_H_
