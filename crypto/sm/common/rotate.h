// Word rotation shared by SM3 and SM4.
#ifndef SMX_CRYPTO_SM_COMMON_ROTATE_H_
#define SMX_CRYPTO_SM_COMMON_ROTATE_H_

#include <cstdint>

// x rotated left by n bits, 0 <= n < 32 (n is reduced modulo 32).
inline uint32_t CROL(uint32_t x, int n) {
  const unsigned s = static_cast<unsigned>(n) & 31u;
  return (x << s) | (x >> ((32u - s) & 31u));
}

#endif  // SMX_CRYPTO_SM_COMMON_ROTATE_H_
