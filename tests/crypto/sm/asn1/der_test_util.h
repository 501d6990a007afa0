// Helpers of the SM ASN.1 type tests: DER written by hand (tests/support/
// der_writer.h, and INTEGER contents) for inputs and expected encodings, and
// the generated i2d and d2i functions wrapped for byte vectors.
#ifndef SMX_TESTS_CRYPTO_SM_ASN1_DER_TEST_UTIL_H_
#define SMX_TESTS_CRYPTO_SM_ASN1_DER_TEST_UTIL_H_

#include <openssl/crypto.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "tests/support/der_writer.h"

namespace smx::test {

// The content octets of the DER INTEGER of the unsigned big-endian `bytes`:
// leading zero octets dropped, one 00 put back in front of a set top bit.
inline std::vector<uint8_t> UnsignedIntegerContent(const std::vector<uint8_t>& bytes) {
  size_t start = 0;
  while (start + 1 < bytes.size() && bytes[start] == 0) ++start;
  std::vector<uint8_t> out(bytes.begin() + static_cast<long>(start), bytes.end());
  if (out.empty()) out.push_back(0);
  if (out[0] & 0x80) out.insert(out.begin(), 0x00);
  return out;
}

// `obj` encoded by a generated i2d function; empty when it fails.
template <typename T>
std::vector<uint8_t> Encode(int (*i2d)(const T*, unsigned char**), const T* obj) {
  unsigned char* der = nullptr;
  const int len = i2d(obj, &der);
  if (len <= 0) return {};
  std::vector<uint8_t> out(der, der + len);
  OPENSSL_free(der);
  return out;
}

// The whole of `der` decoded by a generated d2i function: null when it fails
// or leaves bytes over.
template <typename T, typename Free>
T* DecodeAll(T* (*d2i)(T**, const unsigned char**, long), Free free_fn, const std::vector<uint8_t>& der) {
  const unsigned char* p = der.data();
  T* obj = d2i(nullptr, &p, static_cast<long>(der.size()));
  if (obj != nullptr && p != der.data() + der.size()) {
    free_fn(obj);
    return nullptr;
  }
  return obj;
}

}  // namespace smx::test

#endif  // SMX_TESTS_CRYPTO_SM_ASN1_DER_TEST_UTIL_H_
