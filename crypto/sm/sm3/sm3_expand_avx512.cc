// SM3 message expansion with AVX-512: sixteen blocks in the lanes of 512-bit
// registers, or eight in 256-bit registers for short inputs. VPROLD rotates
// in one instruction and VPTERNLOGD forms a three-way XOR in one, so a
// schedule word costs seven instructions instead of eighteen with AVX2.
//
// Built with -mavx2 -mavx512f -mavx512vl -mavx512bw (see CMakeLists.txt);
// called only when the CPU has them. Only declarations and intrinsics are
// included, and every helper has internal linkage (see sm3_expand_simd.h).

// GCC 12 reports its own _mm512_undefined_epi32() (a self-initialised
// placeholder inside several AVX-512 intrinsics) as (maybe) uninitialized when
// they are inlined (GCC bug 105593); the warning says nothing about this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "crypto/sm/sm3/sm3_expand.h"
#include "crypto/sm/sm3/sm3_expand_simd.h"

namespace smx::sm3 {
namespace {

// VPTERNLOGD's truth table for a ^ b ^ c.
constexpr int kXor3 = 0x96;

// Eight lanes in 256-bit registers (AVX-512VL forms of VPROLD, VPTERNLOGD).
struct Avx512Lanes8 {
  static constexpr size_t kLanes = 8;
  using Vec = __m256i;

  template <int n>
  static Vec Rol(Vec x) {
    return _mm256_rol_epi32(x, n);
  }
  static Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  static Vec Xor3(Vec a, Vec b, Vec c) { return _mm256_ternarylogic_epi32(a, b, c, kXor3); }
  static void Store(uint32_t* p, Vec x) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), x); }

  static void LoadWords(const uint8_t* data, size_t num_blocks, Vec out[16]) {
    LoadWords8(data, num_blocks, out);
  }
};

// Sixteen lanes in 512-bit registers: one register holds a whole block.
struct Avx512Lanes16 {
  static constexpr size_t kLanes = 16;
  using Vec = __m512i;

  template <int n>
  static Vec Rol(Vec x) {
    return _mm512_rol_epi32(x, n);
  }
  static Vec Xor(Vec a, Vec b) { return _mm512_xor_si512(a, b); }
  static Vec Xor3(Vec a, Vec b, Vec c) { return _mm512_ternarylogic_epi32(a, b, c, kXor3); }
  static void Store(uint32_t* p, Vec x) { _mm512_store_si512(p, x); }

  static void LoadWords(const uint8_t* data, size_t num_blocks, Vec out[16]) {
    const Vec bswap = _mm512_set4_epi32(0x0c0d0e0f, 0x08090a0b, 0x04050607, 0x00010203);
    Vec r[16];
    for (size_t b = 0; b < 16; ++b) {
      r[b] = b < num_blocks ? _mm512_shuffle_epi8(_mm512_loadu_si512(data + 64 * b), bswap)
                            : _mm512_setzero_si512();
    }
    // Within each 128-bit lane, 4x4 transpositions of words: afterwards
    // u[4g + i] holds, in 128-bit lane L, word 4L + i of rows 4g..4g+3.
    Vec t[16];
    for (int k = 0; k < 16; k += 2) {
      t[k] = _mm512_unpacklo_epi32(r[k], r[k + 1]);
      t[k + 1] = _mm512_unpackhi_epi32(r[k], r[k + 1]);
    }
    Vec u[16];
    for (int g = 0; g < 16; g += 4) {
      u[g] = _mm512_unpacklo_epi64(t[g], t[g + 2]);
      u[g + 1] = _mm512_unpackhi_epi64(t[g], t[g + 2]);
      u[g + 2] = _mm512_unpacklo_epi64(t[g + 1], t[g + 3]);
      u[g + 3] = _mm512_unpackhi_epi64(t[g + 1], t[g + 3]);
    }
    // Then a 4x4 transposition of the 128-bit lanes: word 4L + i of every row
    // is lane L of u[i], u[4 + i], u[8 + i], u[12 + i].
    for (int i = 0; i < 4; ++i) {
      const Vec v0 = _mm512_shuffle_i32x4(u[i], u[4 + i], 0x44);   // lanes 0, 1 of each
      const Vec v1 = _mm512_shuffle_i32x4(u[i], u[4 + i], 0xee);   // lanes 2, 3 of each
      const Vec v2 = _mm512_shuffle_i32x4(u[8 + i], u[12 + i], 0x44);
      const Vec v3 = _mm512_shuffle_i32x4(u[8 + i], u[12 + i], 0xee);
      out[i] = _mm512_shuffle_i32x4(v0, v2, 0x88);       // lane 0
      out[4 + i] = _mm512_shuffle_i32x4(v0, v2, 0xdd);   // lane 1
      out[8 + i] = _mm512_shuffle_i32x4(v1, v3, 0x88);   // lane 2
      out[12 + i] = _mm512_shuffle_i32x4(v1, v3, 0xdd);  // lane 3
    }
  }
};

// The AVX-512VL forms on 128-bit registers, for a single block.
struct Avx512One {
  template <int n>
  static __m128i Rol(__m128i x) {
    return _mm_rol_epi32(x, n);
  }
  static __m128i Xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
  static __m128i Xor3(__m128i a, __m128i b, __m128i c) { return _mm_ternarylogic_epi32(a, b, c, kXor3); }
};

}  // namespace

void ExpandOneAvx512(const uint8_t* block, Schedule1* out) { ExpandOne<Avx512One>(block, out); }

void ExpandAvx512x8(const uint8_t* data, size_t num_blocks, Schedule8* out) {
  ExpandLanes<Avx512Lanes8>(data, num_blocks, out);
}

void ExpandAvx512x16(const uint8_t* data, size_t num_blocks, Schedule16* out) {
  ExpandLanes<Avx512Lanes16>(data, num_blocks, out);
}

}  // namespace smx::sm3
