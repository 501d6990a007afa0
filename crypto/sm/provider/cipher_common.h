// Algorithm parameters shared by the provider's ciphers.
#ifndef SMX_CRYPTO_SM_PROVIDER_CIPHER_COMMON_H_
#define SMX_CRYPTO_SM_PROVIDER_CIPHER_COMMON_H_

#include <openssl/core.h>

#include <cstddef>

namespace smx::provider {

// The gettable algorithm parameters of every cipher of the provider.
const OSSL_PARAM* CipherGettableParams(void* provctx);

// Answers the algorithm parameters of a cipher: its mode (EVP_CIPH_*_MODE),
// key, IV and block sizes; the flag parameters (AEAD, custom IV, CTS, TLS
// multi-block, random key) are all 0. Returns 1, or 0 when a parameter cannot
// be set.
int SetCipherParams(OSSL_PARAM params[], unsigned int mode, size_t key_len, size_t iv_len, size_t block_size);

}  // namespace smx::provider

#endif  // SMX_CRYPTO_SM_PROVIDER_CIPHER_COMMON_H_
