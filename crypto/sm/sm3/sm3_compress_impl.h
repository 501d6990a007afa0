// The SM3 compression function CF (GB/T 32905 §5.3) with the message
// expansion interleaved, written once and instantiated by the portable and
// the BMI2 variant under their own instruction sets (internal to smx_sm). The
// rounds on a schedule expanded beforehand by vector code are in assembly in
// sm3_compress_bmi2.cc.
//
// The 64 rounds are fully unrolled. The registers are renamed instead of
// moved between rounds, the message expansion runs four rounds ahead of its
// use in a 16-word ring so that it interleaves with the round arithmetic, and
// T_j <<< j is a compile-time constant per round.
#ifndef SMX_CRYPTO_SM_SM3_SM3_COMPRESS_IMPL_H_
#define SMX_CRYPTO_SM_SM3_SM3_COMPRESS_IMPL_H_

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "crypto/sm/common/rotate.h"

namespace smx::sm3::internal {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "mixed-endian hosts are not supported");

// T_j <<< (j mod 32) for every round (GB/T 32905 §4.2, §5.3.3).
inline constexpr std::array<uint32_t, 64> kRoundConstants = [] {
  std::array<uint32_t, 64> k{};
  for (size_t j = 0; j < 64; ++j) {
    const uint32_t t = j < 16 ? 0x79cc4519u : 0x7a879d8au;
    const size_t n = j % 32;
    k[j] = n == 0 ? t : (t << n) | (t >> (32 - n));
  }
  return k;
}();

// Big-endian 32-bit load and store at any alignment.
[[gnu::always_inline]] inline uint32_t LoadBe32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof(v));
  if constexpr (std::endian::native == std::endian::little) {
    v = __builtin_bswap32(v);
  }
  return v;
}

[[gnu::always_inline]] inline void StoreBe32(uint8_t* p, uint32_t v) {
  if constexpr (std::endian::native == std::endian::little) {
    v = __builtin_bswap32(v);
  }
  std::memcpy(p, &v, sizeof(v));
}

// Permutations P0 and P1 (GB/T 32905 §4.4).
[[gnu::always_inline]] inline uint32_t P0(uint32_t x) { return x ^ CROL(x, 9) ^ CROL(x, 17); }
[[gnu::always_inline]] inline uint32_t P1(uint32_t x) { return x ^ CROL(x, 15) ^ CROL(x, 23); }

// The arithmetic of round J, given W_j and W'_j = W_j ^ W_{j+4}.
//
// On return `d` holds the new A (TT1), `h` the new E (P0(TT2)) and `b`, `f`
// the new C and G; the caller passes (d, a, b, c, h, e, f, g) to the next
// round, so four rounds bring every name back to its role.
template <int J>
[[gnu::always_inline]] inline void RoundCore(uint32_t a, uint32_t& b, uint32_t c, uint32_t& d, uint32_t e,
                                             uint32_t& f, uint32_t g, uint32_t& h, uint32_t wj,
                                             uint32_t wj_prime) {
  const uint32_t a12 = CROL(a, 12);
  // A is ready before E, so its part of the sum is formed first.
  const uint32_t ss1 = CROL((a12 + kRoundConstants[J]) + e, 7);
  const uint32_t ss2 = ss1 ^ a12;
  if constexpr (J < 16) {
    const uint32_t ff = a ^ b ^ c;
    const uint32_t gg = e ^ f ^ g;
    d = (d + wj_prime + ff) + ss2;
    h = (h + wj + gg) + ss1;
  } else {
    // Majority and choice, each split into two parts with no bit in common,
    // so that their OR is a sum and joins the additions. B & C and B ^ C are
    // ready before A, which then meets one AND on its way into TT1; E meets
    // one AND and one ANDN (BMI1) side by side instead of an AND and an XOR
    // in a row.
    const uint32_t ff_bc = b & c;       // majority where B and C agree
    const uint32_t ff_a = a & (b ^ c);  // ... and A where they differ
    const uint32_t gg_f = e & f;        // choice: F where E is set
    const uint32_t gg_g = ~e & g;       // ... and G where it is clear
    d = (d + wj_prime + ff_bc) + ff_a + ss2;
    h = (h + wj + gg_g) + gg_f + ss1;
  }
  b = CROL(b, 9);
  f = CROL(f, 19);
  h = P0(h);
}

// Round J with the message expansion interleaved. `w` is the ring of the
// sixteen message words W[J..J+15] (index mod 16). Rounds 12 and later first
// expand W[J+4] (GB/T 32905 §5.3.2) into the slot of W[J-12], which no later
// round reads.
template <int J>
[[gnu::always_inline]] inline void Round(uint32_t a, uint32_t& b, uint32_t c, uint32_t& d, uint32_t e,
                                         uint32_t& f, uint32_t g, uint32_t& h, uint32_t* w) {
  if constexpr (J >= 12) {
    constexpr int k = J + 4;
    const uint32_t x = w[(k - 16) & 15] ^ w[(k - 9) & 15] ^ CROL(w[(k - 3) & 15], 15);
    w[k & 15] = P1(x) ^ CROL(w[(k - 13) & 15], 7) ^ w[(k - 6) & 15];
  }
  const uint32_t wj = w[J & 15];
  RoundCore<J>(a, b, c, d, e, f, g, h, wj, wj ^ w[(J + 4) & 15]);
}

struct Registers {
  uint32_t a, b, c, d, e, f, g, h;
};

template <int J>
[[gnu::always_inline]] inline void FourRounds(Registers& r, uint32_t* w) {
  Round<J>(r.a, r.b, r.c, r.d, r.e, r.f, r.g, r.h, w);
  Round<J + 1>(r.d, r.a, r.b, r.c, r.h, r.e, r.f, r.g, w);
  Round<J + 2>(r.c, r.d, r.a, r.b, r.g, r.h, r.e, r.f, w);
  Round<J + 3>(r.b, r.c, r.d, r.a, r.f, r.g, r.h, r.e, w);
}

template <size_t... I>
[[gnu::always_inline]] inline void SixtyFourRounds(Registers& r, uint32_t* w, std::index_sequence<I...>) {
  (FourRounds<static_cast<int>(4 * I)>(r, w), ...);
}

// CF over `num_blocks` consecutive 64-byte blocks.
[[gnu::always_inline]] inline void CompressBlocksImpl(uint32_t state[8], const uint8_t* data,
                                                      size_t num_blocks) {
  for (; num_blocks != 0; --num_blocks, data += 64) {
    uint32_t w[16];
    for (int i = 0; i < 16; ++i) {
      w[i] = LoadBe32(data + 4 * i);
    }
    Registers r{state[0], state[1], state[2], state[3], state[4], state[5], state[6], state[7]};
    SixtyFourRounds(r, w, std::make_index_sequence<16>());
    state[0] ^= r.a;
    state[1] ^= r.b;
    state[2] ^= r.c;
    state[3] ^= r.d;
    state[4] ^= r.e;
    state[5] ^= r.f;
    state[6] ^= r.g;
    state[7] ^= r.h;
  }
}

}  // namespace smx::sm3::internal

#endif  // SMX_CRYPTO_SM_SM3_SM3_COMPRESS_IMPL_H_
