// The DER the package's own i2d functions write, as bytes: the independent
// encoding tests compare ours with, or build their files from.
#ifndef SMX_TESTS_SUPPORT_PACKAGE_DER_H_
#define SMX_TESTS_SUPPORT_PACKAGE_DER_H_

#include <openssl/crypto.h>

#include <cstdint>
#include <type_traits>
#include <vector>

namespace smx::test {

// What `i2d` writes of `object`; empty when it fails.
template <typename T>
std::vector<uint8_t> PackageDer(int (*i2d)(const T*, unsigned char**),
                                const std::type_identity_t<T>* object) {
  unsigned char* der = nullptr;
  const int len = i2d(object, &der);
  std::vector<uint8_t> out(der, der + (len > 0 ? len : 0));
  OPENSSL_free(der);
  return out;
}

}  // namespace smx::test

#endif  // SMX_TESTS_SUPPORT_PACKAGE_DER_H_
