/*
 * Generates random single and triple DES keys. A RandomSource fills the bytes, SetDesOddParity
 * rewrites each byte's low bit, and IsDesWeakKey compares the upper seven bits of each byte
 * against the 16 keys of kWeakKeys without branching on the key. DrawDesKey repeats this up to
 * kMaxDraws times. DrawDes3Key calls it for each 8-byte part and redraws a part that equals the
 * one before it. LibraryRandom is the source backed by RAND_bytes.
 */
#include "libs/smkernel/DesKey.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <array>
#include <bit>
#include <climits>

namespace smkernel {
namespace {

using DesKey = std::array<uint8_t, kDesKeyLen>;

// FIPS 74 §3.6, with odd parity: the 4 weak keys, then the 6 pairs of
// semi-weak keys (each key of a pair decrypts what the other encrypts).
constexpr DesKey kWeakKeys[] = {
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01}, {0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE, 0xFE},
    {0xE0, 0xE0, 0xE0, 0xE0, 0xF1, 0xF1, 0xF1, 0xF1}, {0x1F, 0x1F, 0x1F, 0x1F, 0x0E, 0x0E, 0x0E, 0x0E},

    {0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE}, {0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01, 0xFE, 0x01},
    {0x1F, 0xE0, 0x1F, 0xE0, 0x0E, 0xF1, 0x0E, 0xF1}, {0xE0, 0x1F, 0xE0, 0x1F, 0xF1, 0x0E, 0xF1, 0x0E},
    {0x01, 0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1}, {0xE0, 0x01, 0xE0, 0x01, 0xF1, 0x01, 0xF1, 0x01},
    {0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E, 0xFE}, {0xFE, 0x1F, 0xFE, 0x1F, 0xFE, 0x0E, 0xFE, 0x0E},
    {0x01, 0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E}, {0x1F, 0x01, 0x1F, 0x01, 0x0E, 0x01, 0x0E, 0x01},
    {0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1, 0xFE}, {0xFE, 0xE0, 0xFE, 0xE0, 0xFE, 0xF1, 0xFE, 0xF1},
};

// Enough for any working generator, few enough to end quickly on a broken one.
constexpr int kMaxDraws = 16;

}  // namespace

// RAND_bytes takes an int count, so a span longer than INT_MAX is refused instead of being cut
// short.
bool LibraryRandom(std::span<uint8_t> out) {
  return out.size() <= INT_MAX && 1 == RAND_bytes(out.data(), static_cast<int>(out.size()));
}

// The mask keeps the seven key bits, and bit 0 becomes 1 only when their count is even. Example:
// 0x00 has 0 bits and becomes 0x01; 0x03 keeps 0x02, which has 1 bit, so it becomes 0x02.
void SetDesOddParity(std::span<uint8_t, kDesKeyLen> key) {
  for (uint8_t& byte : key) {
    const uint8_t key_bits = byte & 0xFE;
    byte = static_cast<uint8_t>(key_bits | ((std::popcount(key_bits) & 1) ^ 1));
  }
}

// All 16 entries are always compared with no early exit, and because of the 0xFE mask a key that
// differs from an entry only in parity bits still matches.
bool IsDesWeakKey(std::span<const uint8_t, kDesKeyLen> key) {
  unsigned int any_match = 0;
  for (const DesKey& weak : kWeakKeys) {
    unsigned int diff = 0;
    for (size_t i = 0; i < kDesKeyLen; ++i) {
      // diff is at most 0xFE, so below diff - 1 wraps to all ones (top bit 1) only when diff is 0
      // and is at most 0xFD (top bit 0) otherwise.
      diff |= static_cast<unsigned int>((key[i] ^ weak[i]) & 0xFE);
    }
    // 1 when diff is 0, without a branch on the key.
    any_match |= (diff - 1) >> (sizeof(diff) * CHAR_BIT - 1);
  }
  return any_match != 0;
}

// Each draw overwrites all 8 bytes. A failing source ends the loop at once, and after 16 weak
// draws the result is false.
bool DrawDesKey(std::span<uint8_t, kDesKeyLen> key, const RandomSource& random) {
  for (int draw = 0; draw < kMaxDraws; ++draw) {
    if (!random(key)) {
      return false;
    }
    SetDesOddParity(key);
    if (!IsDesWeakKey(key)) {
      return true;
    }
  }
  return false;
}

bool DrawDes3Key(std::span<uint8_t, kDes3KeyLen> key, const RandomSource& random) {
  for (size_t i = 0; i < 3; ++i) {
    // Part i covers bytes 8i to 8i+7: for i = 1 that is bytes 8 to 15.
    const std::span<uint8_t, kDesKeyLen> part = key.subspan(i * kDesKeyLen).first<kDesKeyLen>();
    int draw = 0;
    do {
      // At most 16 DrawDesKey calls are made per part. Only the part just before is compared, so
      // K1 = K3 is accepted. CRYPTO_memcmp keeps the comparison time independent of the bytes.
      if (draw++ == kMaxDraws || !DrawDesKey(part, random)) {
        return false;
      }
    } while (i > 0 && CRYPTO_memcmp(part.data(), key.data() + (i - 1) * kDesKeyLen, kDesKeyLen) == 0);
  }
  return true;
}

}  // namespace smkernel
