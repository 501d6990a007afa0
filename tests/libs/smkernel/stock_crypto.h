// Calls of the crypto library's stock digests and ciphers through EVP, for
// tests that check the library is usable once the kernel has started.
#ifndef SMX_TESTS_LIBS_SMKERNEL_STOCK_CRYPTO_H_
#define SMX_TESTS_LIBS_SMKERNEL_STOCK_CRYPTO_H_

#include <openssl/evp.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace smkernel::test {

struct CryptoResult {
  std::vector<uint8_t> out;
  std::string provider;  // name of the provider that answered the fetch
};

// Fetches digest `name` and hashes `msg`; nothing when any step fails.
std::optional<CryptoResult> FetchAndDigest(const char* name, std::span<const uint8_t> msg);

// Fetches cipher `name` and encrypts `plain` without padding (an empty `iv`
// for ciphers without one); nothing when any step fails.
std::optional<CryptoResult> FetchAndEncrypt(const char* name, std::span<const uint8_t> key,
                                            std::span<const uint8_t> iv, std::span<const uint8_t> plain);

// Encrypts with an already fetched cipher, as above.
std::optional<std::vector<uint8_t>> Encrypt(const EVP_CIPHER* cipher, std::span<const uint8_t> key,
                                            std::span<const uint8_t> iv, std::span<const uint8_t> plain);

// Checks every block of vectors/stock_algorithms.txt, failing the test on a
// mismatch or an answer from the wrong provider. Without `with_legacy` the
// algorithms of the "legacy" provider must be unavailable instead.
void ExpectStockAlgorithmsWork(bool with_legacy = true);

}  // namespace smkernel::test

#endif  // SMX_TESTS_LIBS_SMKERNEL_STOCK_CRYPTO_H_
