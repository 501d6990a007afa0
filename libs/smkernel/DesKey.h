// Random DES keys for the kernel's 3DES keys, drawn without the library's
// deprecated DES interface.
#ifndef SMKERNEL_DES_KEY_H_
#define SMKERNEL_DES_KEY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>

namespace smkernel {

inline constexpr size_t kDesKeyLen = 8;
inline constexpr size_t kDes3KeyLen = 3 * kDesKeyLen;

// Fills its buffer with random bytes; false when the generator fails.
using RandomSource = std::function<bool(std::span<uint8_t>)>;

// The library's generator (RAND_bytes).
[[nodiscard]] bool LibraryRandom(std::span<uint8_t> out);

// Sets bit 0 of every byte so that each byte has an odd number of one bits,
// the parity of FIPS 46-3 §3.
void SetDesOddParity(std::span<uint8_t, kDesKeyLen> key);

// True for the 4 weak and 12 semi-weak keys of FIPS 74 §3.6. The parity bits
// are ignored: they are no part of the key. Runs in constant time.
[[nodiscard]] bool IsDesWeakKey(std::span<const uint8_t, kDesKeyLen> key);

// Draws a key with odd parity that is neither weak nor semi-weak. A source
// that keeps giving such keys, or fails, gives false after a bounded number
// of draws (the chance of a weak draw from a working generator is 2^-52).
// `key` holds the last draw either way and should be wiped by the caller.
[[nodiscard]] bool DrawDesKey(std::span<uint8_t, kDesKeyLen> key, const RandomSource& random);

// Draws three keys as DrawDesKey into bytes 0, 8 and 16, drawing a key again
// while it equals the one before it: K1 = K2 or K2 = K3 would reduce
// EDE to single DES. False when a draw fails.
[[nodiscard]] bool DrawDes3Key(std::span<uint8_t, kDes3KeyLen> key, const RandomSource& random);

}  // namespace smkernel

#endif  // SMKERNEL_DES_KEY_H_
