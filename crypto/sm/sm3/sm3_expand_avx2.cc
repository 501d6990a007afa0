// SM3 message expansion of up to eight blocks in the lanes of AVX2 registers.
// Built with -mavx2 (see CMakeLists.txt); called only when the CPU has AVX2.
// Only declarations and intrinsics are included, and every helper has
// internal linkage (see sm3_expand_simd.h).
#include <immintrin.h>

#include "crypto/sm/sm3/sm3_expand.h"
#include "crypto/sm/sm3/sm3_expand_simd.h"

namespace smx::sm3 {
namespace {

// Eight 32-bit lanes; AVX2 has no vector rotation, so a rotation is two
// shifts and an OR.
struct Avx2Lanes {
  static constexpr size_t kLanes = 8;
  using Vec = __m256i;

  template <int n>
  static Vec Rol(Vec x) {
    return _mm256_or_si256(_mm256_slli_epi32(x, n), _mm256_srli_epi32(x, 32 - n));
  }
  static Vec Xor(Vec a, Vec b) { return _mm256_xor_si256(a, b); }
  static Vec Xor3(Vec a, Vec b, Vec c) { return _mm256_xor_si256(_mm256_xor_si256(a, b), c); }
  static void Store(uint32_t* p, Vec x) { _mm256_store_si256(reinterpret_cast<__m256i*>(p), x); }

  static void LoadWords(const uint8_t* data, size_t num_blocks, Vec out[16]) {
    LoadWords8(data, num_blocks, out);
  }
};

// The same operations on 128-bit registers, for a single block.
struct Avx2One {
  template <int n>
  static __m128i Rol(__m128i x) {
    return _mm_or_si128(_mm_slli_epi32(x, n), _mm_srli_epi32(x, 32 - n));
  }
  static __m128i Xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
  static __m128i Xor3(__m128i a, __m128i b, __m128i c) { return _mm_xor_si128(_mm_xor_si128(a, b), c); }
};

}  // namespace

void ExpandOneAvx2(const uint8_t* block, Schedule1* out) { ExpandOne<Avx2One>(block, out); }

void ExpandAvx2(const uint8_t* data, size_t num_blocks, Schedule8* out) {
  ExpandLanes<Avx2Lanes>(data, num_blocks, out);
}

}  // namespace smx::sm3
