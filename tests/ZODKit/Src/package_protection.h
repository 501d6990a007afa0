// The handle's protection in memory recomputed with the OpenSSL package's own
// SM3 and SM4-CBC (fetched with "provider=default"), as an independent check
// of the core: km = k XOR m with m = (k[31] | k[0]) & k[16],
// D = SM3(km || 00000001), SM4-CBC with PKCS#7 padding under IV = D[0..15],
// key = D[16..31].
#ifndef SMX_TESTS_ZODKIT_SRC_PACKAGE_PROTECTION_H_
#define SMX_TESTS_ZODKIT_SRC_PACKAGE_PROTECTION_H_

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace zodkit::test {

using Bytes = std::vector<uint8_t>;

// The package's SM3 of `msg`.
Bytes PackageSm3(std::span<const uint8_t> msg);

// The package's SM4-CBC with PKCS#7 padding; nothing when it fails (a bad
// padding, say).
std::optional<Bytes> PackageSm4Cbc(bool encrypt, std::span<const uint8_t> key, std::span<const uint8_t> iv,
                                   std::span<const uint8_t> in);

// The PIN-derived form: D = SM3(pin || 00000001), then SM4-CBC as above.
std::optional<Bytes> PackageByPin(bool encrypt, std::span<const uint8_t> pin, std::span<const uint8_t> in);

// The protection key material of a 32-byte session key.
Bytes MaskedSessionKey(std::span<const uint8_t> session_key);

// Protects or unprotects `in` under `session_key` as a handle does.
std::optional<Bytes> PackageProtect(std::span<const uint8_t> session_key, std::span<const uint8_t> plain);
std::optional<Bytes> PackageUnprotect(std::span<const uint8_t> session_key, std::span<const uint8_t> cipher);

}  // namespace zodkit::test

#endif  // SMX_TESTS_ZODKIT_SRC_PACKAGE_PROTECTION_H_
