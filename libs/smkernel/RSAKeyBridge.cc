// The kernel's one use of the library's deprecated RSA interface: the flat
// signers take an RSA object (their callers hold one), and the EVP_PKEY
// interfaces that do the work need it inside a key object.
#include <openssl/evp.h>
#include <openssl/rsa.h>

#include "libs/smkernel/RSAKeyInternal.h"

namespace smkernel {

smx::UniquePtr<EVP_PKEY> EvpKeyFromRsa(RSA* rsa) {
  smx::UniquePtr<EVP_PKEY> key(EVP_PKEY_new());
  // set1: the key object takes its own reference; the caller keeps `rsa`.
  if (key == nullptr || 1 != EVP_PKEY_set1_RSA(key.get(), rsa)) {
    return nullptr;
  }
  return key;
}

}  // namespace smkernel
