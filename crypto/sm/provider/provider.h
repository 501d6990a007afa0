// The built-in OpenSSL provider "smx", through which the crypto library's
// generic code (digests and ciphers by name or OID, EVP) reaches our SM
// algorithms.
#ifndef SMX_CRYPTO_SM_PROVIDER_PROVIDER_H_
#define SMX_CRYPTO_SM_PROVIDER_PROVIDER_H_

#include <openssl/types.h>

#include <cstdint>

namespace smx {

// Adds the provider "smx" to the library's default context and loads it,
// once per process; it stays loaded until the process ends. Loading keeps
// the library's automatic loading of "default", so stock algorithms remain
// available. Returns false when the provider could not be loaded.
[[nodiscard]] bool LoadProvider();

// Makes the library's default fetches prefer "smx" where several providers
// offer a name (for example "SM3"), after loading it. Returns false on
// failure.
[[nodiscard]] bool PreferProvider();

// The SM3 digest of "smx", fetched once with the strict query and kept for the
// life of the process (get0: the caller must not free it). NULL only when the
// provider cannot be loaded.
const EVP_MD* EVP_sm3();

// SM4 in CBC mode of "smx" (16-byte key and IV, PKCS#7 padding unless
// switched off), like EVP_sm3.
const EVP_CIPHER* EVP_sm4_cbc();

// The ZUC-128 stream cipher of "smx" (16-byte key and IV; the keystream
// continues across updates whatever their lengths), like EVP_sm3.
const EVP_CIPHER* EVP_zuc();

namespace provider {

// Number of SM3 contexts our provider has initialised in this process, so
// tests can show that a fetch by name really ran our code.
uint64_t Sm3InitCount();

// Likewise for SM2: signatures made or checked (each sign or verify of a
// digest, whatever its outcome), encryptions and decryptions run, and keys
// imported into our key management (the library moves keys it decoded into
// it before one of our operations uses them).
uint64_t Sm2SignatureCount();
uint64_t Sm2CipherCount();
uint64_t Sm2KeyImportCount();

}  // namespace provider
}  // namespace smx

#endif  // SMX_CRYPTO_SM_PROVIDER_PROVIDER_H_
