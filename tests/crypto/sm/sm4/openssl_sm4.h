// The OpenSSL package's own SM4, as an independent implementation to check
// ours against. Always fetched with "provider=default".
#ifndef SMX_TESTS_CRYPTO_SM_SM4_OPENSSL_SM4_H_
#define SMX_TESTS_CRYPTO_SM_SM4_OPENSSL_SM4_H_

#include <cstdint>
#include <ostream>
#include <span>
#include <vector>

#include "crypto/sm/sm4/sm4_modes.h"

namespace smx::sm4 {
// Names the variant in test names and messages.
void PrintTo(Impl impl, std::ostream* os);
}  // namespace smx::sm4

namespace smx::sm4::test {

enum class Mode { kEcb, kCbc };

// SM4-ECB or SM4-CBC over `in` (whole blocks, padding off). `iv` is ignored
// for ECB. Fails the test and returns an empty vector when OpenSSL fails.
std::vector<uint8_t> OpenSslSm4(Mode mode, bool encrypt, std::span<const uint8_t> key,
                                std::span<const uint8_t> iv, std::span<const uint8_t> in);

// `len` bytes from a generator seeded with `seed`.
std::vector<uint8_t> SeededBytes(uint64_t seed, size_t len);

}  // namespace smx::sm4::test

#endif  // SMX_TESTS_CRYPTO_SM_SM4_OPENSSL_SM4_H_
