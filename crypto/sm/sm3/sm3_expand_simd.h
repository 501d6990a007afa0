// The vector SM3 message expansions, written once over a vector type and
// included only by the files built with vector instruction sets, all of them
// with AVX2 at least (sm3_expand_avx2.cc, sm3_expand_avx512.cc): several
// blocks side by side (ExpandLanes), or one block four words at a time
// (ExpandOne).
//
// Everything here sits in an unnamed namespace on purpose: each of those
// files gets its own copy, compiled for its own instruction set, with
// internal linkage. A shared inline function with external linkage would let
// the linker keep one file's copy for all of them, and the AVX-512 build of
// it could then run on a processor without AVX-512.
#ifndef SMX_CRYPTO_SM_SM3_SM3_EXPAND_SIMD_H_
#define SMX_CRYPTO_SM_SM3_SM3_EXPAND_SIMD_H_

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "crypto/sm/sm3/sm3_expand.h"

namespace smx::sm3 {
namespace {  // NOLINT(build/namespaces): one copy per instruction set, see above

// Transposes the 8x8 matrix of words in r: afterwards r[i] holds what was
// word i of every row, row k in lane k.
inline void Transpose8x8(__m256i r[8]) {
  __m256i t[8];
  for (int k = 0; k < 8; k += 2) {
    t[k] = _mm256_unpacklo_epi32(r[k], r[k + 1]);
    t[k + 1] = _mm256_unpackhi_epi32(r[k], r[k + 1]);
  }
  // t[2m], t[2m+1]: rows 2m and 2m+1 interleaved, words {0,1,4,5} and {2,3,6,7}.
  __m256i u[8];
  for (int g = 0; g < 8; g += 4) {
    u[g] = _mm256_unpacklo_epi64(t[g], t[g + 2]);
    u[g + 1] = _mm256_unpackhi_epi64(t[g], t[g + 2]);
    u[g + 2] = _mm256_unpacklo_epi64(t[g + 1], t[g + 3]);
    u[g + 3] = _mm256_unpackhi_epi64(t[g + 1], t[g + 3]);
  }
  // u[g + i] (g = 0, 4): word i of rows g..g+3 in the low half, word i + 4
  // in the high half.
  for (int i = 0; i < 4; ++i) {
    r[i] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x20);
    r[i + 4] = _mm256_permute2x128_si256(u[i], u[i + 4], 0x31);
  }
}

// Words 0..15 of `num_blocks` (1..8) blocks, byte-swapped from big-endian and
// transposed: out[i] holds word i of block k in lane k. Lanes past the
// blocks are 0; nothing past them is read.
inline void LoadWords8(const uint8_t* data, size_t num_blocks, __m256i out[16]) {
  const __m256i bswap = _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12,  //
                                         3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  __m256i lo[8];
  __m256i hi[8];
  for (size_t b = 0; b < 8; ++b) {
    if (b < num_blocks) {
      const auto* p = reinterpret_cast<const __m256i*>(data + 64 * b);
      lo[b] = _mm256_shuffle_epi8(_mm256_loadu_si256(p), bswap);
      hi[b] = _mm256_shuffle_epi8(_mm256_loadu_si256(p + 1), bswap);
    } else {
      lo[b] = _mm256_setzero_si256();
      hi[b] = _mm256_setzero_si256();
    }
  }
  Transpose8x8(lo);
  Transpose8x8(hi);
  for (int i = 0; i < 8; ++i) {
    out[i] = lo[i];
    out[i + 8] = hi[i];
  }
}

// `V` supplies the vector type and its operations:
//   V::kLanes                   blocks per register
//   V::Vec                      the register type
//   V::LoadWords(data, n, out)  words 0..15 of blocks 0..n-1, byte-swapped to
//                               big-endian order and transposed (out[i] holds
//                               word i of every block; lanes past n are 0)
//   V::Rol<n>(x), V::Xor3(a, b, c), V::Xor(a, b)
//   V::Store(uint32_t* p, x)    an aligned store of one register
//
// W_j = P1(W_{j-16} ^ W_{j-9} ^ (W_{j-3} <<< 15)) ^ (W_{j-13} <<< 7) ^ W_{j-6}
// and W'_j = W_j ^ W_{j+4} (GB/T 32905 §5.3.2), in every lane at once. The
// sixteen most recent words stay in registers (a ring indexed mod 16, which
// the full unrolling turns into plain register names).
template <class V>
[[gnu::always_inline]] inline void ExpandLanes(const uint8_t* data, size_t num_blocks,
                                               Schedule<V::kLanes>* out) {
  using Vec = typename V::Vec;
  Vec ring[16];
  V::LoadWords(data, num_blocks, ring);
#pragma GCC unroll 16
  for (int j = 0; j < 16; ++j) {
    V::Store(out->w[j], ring[j]);
  }
#pragma GCC unroll 12
  for (int j = 0; j < 12; ++j) {
    V::Store(out->wp[j], V::Xor(ring[j], ring[j + 4]));
  }
#pragma GCC unroll 52
  for (int j = 16; j < 68; ++j) {
    const Vec x = V::Xor3(ring[(j - 16) & 15], ring[(j - 9) & 15], V::template Rol<15>(ring[(j - 3) & 15]));
    const Vec p1 = V::Xor3(x, V::template Rol<15>(x), V::template Rol<23>(x));
    const Vec wj = V::Xor3(p1, V::template Rol<7>(ring[(j - 13) & 15]), ring[(j - 6) & 15]);
    ring[j & 15] = wj;
    V::Store(out->w[j], wj);
    V::Store(out->wp[j - 4], V::Xor(ring[(j - 4) & 15], wj));
  }
}

// One block, four words per 128-bit register. `V` supplies Rol<n>, Xor3 and
// Xor on __m128i.
//
// W_{j+3} needs W_j, which the same step computes, so the step first takes 0
// in its place and then corrects lane 3. P1 is linear over XOR, so the
// missing term is P1(W_j <<< 15), which is added at the end:
//   W_{j+3} = [P1(W_{j-13} ^ W_{j-6}) ^ (W_{j-10} <<< 7) ^ W_{j-3}] ^ P1(W_j <<< 15).
template <class V>
[[gnu::always_inline]] inline void ExpandOne(const uint8_t* block, Schedule<1>* out) {
  const __m128i bswap = _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12);
  const auto* p = reinterpret_cast<const __m128i*>(block);
  // x0..x3 hold W_{j-16..j-13}, W_{j-12..j-9}, W_{j-8..j-5}, W_{j-4..j-1}.
  __m128i x0 = _mm_shuffle_epi8(_mm_loadu_si128(p), bswap);
  __m128i x1 = _mm_shuffle_epi8(_mm_loadu_si128(p + 1), bswap);
  __m128i x2 = _mm_shuffle_epi8(_mm_loadu_si128(p + 2), bswap);
  __m128i x3 = _mm_shuffle_epi8(_mm_loadu_si128(p + 3), bswap);
  auto store = [](uint32_t* dst, __m128i v) { _mm_store_si128(reinterpret_cast<__m128i*>(dst), v); };
  store(out->w[0], x0);
  store(out->w[4], x1);
  store(out->w[8], x2);
  store(out->w[12], x3);
  store(out->wp[0], V::Xor(x0, x1));
  store(out->wp[4], V::Xor(x1, x2));
  store(out->wp[8], V::Xor(x2, x3));
#pragma GCC unroll 13
  for (int j = 16; j < 68; j += 4) {
    const __m128i w9 = _mm_alignr_epi8(x2, x1, 12);   // W_{j-9..j-6}
    const __m128i w3 = _mm_srli_si128(x3, 4);         // W_{j-3..j-1}, 0
    const __m128i w13 = _mm_alignr_epi8(x1, x0, 12);  // W_{j-13..j-10}
    const __m128i w6 = _mm_alignr_epi8(x3, x2, 8);    // W_{j-6..j-3}
    const __m128i x = V::Xor3(x0, w9, V::template Rol<15>(w3));
    __m128i y = V::Xor3(V::Xor3(x, V::template Rol<15>(x), V::template Rol<23>(x)), V::template Rol<7>(w13), w6);
    const __m128i t = V::template Rol<15>(_mm_slli_si128(y, 12));  // W_j <<< 15 in lane 3
    y = V::Xor(y, V::Xor3(t, V::template Rol<15>(t), V::template Rol<23>(t)));
    store(out->w[j], y);
    store(out->wp[j - 4], V::Xor(x3, y));
    x0 = x1;
    x1 = x2;
    x2 = x3;
    x3 = y;
  }
}

}  // namespace
}  // namespace smx::sm3

#endif  // SMX_CRYPTO_SM_SM3_SM3_EXPAND_SIMD_H_
