// SM4 variant for x86-64 with GFNI and AVX-512 (F, BW, VL). Built with
// -mgfni -mavx2 -mavx512f -mavx512bw -mavx512vl (see CMakeLists.txt); called
// only when the CPU has those features.
//
// S-box. The SM4 S-box is an affine map, an inversion in GF(2^8) and another
// affine map: S(x) = A * inv(A * x + C) + C over the field of SM4's S-box
// polynomial x^8+x^7+x^6+x^5+x^4+x^2+1. A field isomorphism to the AES field
// (x^8+x^4+x^3+x+1) folds into the affine maps, so GF2P8AFFINEQB (an affine
// map on every byte) and GF2P8AFFINEINVQB (AES-field inverse, then an affine
// map) compute it on all bytes of a register. Unlike a table lookup this
// takes the same time for every byte value: no key- or data-dependent memory
// access leaks through the cache.
//
// Rounds. The state is kept in the domain of the S-box's input map M (each
// byte b held as M*b, M linear), so that the input of the next S-box layer
// is a plain XOR and only one GFNI instruction sits in each round's chain:
//
//   y       = M*(X1 ^ X2 ^ X3 ^ rk) + c = X1' ^ X2' ^ X3' ^ rk'  (rk' = M*rk + c)
//   M*L(S)  = a0 ^ (u1 <<< 8) ^ (u1 <<< 16) ^ (a3 <<< 24)
//
// a0, u1 and a3 are three independent GF2P8AFFINEINVQB of y: L's rotations
// by 2, 10 and 18 split into byte-wise shifts (folded into the three
// matrices, with the output map and M) and rotations by whole bytes. The
// next round's y is formed from the same terms one step before the new word.
// derive_sbox_affine.py derives every matrix and checks the whole round.
//
// Layout. Blocks are loaded four 128-bit lanes at a time and transposed so
// that register j holds word j of every block: one group is four registers,
// 4 blocks (xmm), 8 (ymm) or 16 (zmm). Long inputs run two zmm groups side
// by side (32 blocks) so the rounds of one group fill the latency of the
// other; short tails use masked loads and stores. CBC encryption, one block
// at a time, broadcasts each word to its own register instead.
//
// Only sm4_impl.h (declarations), OpenSSL's C declarations and intrinsics
// are included, and every helper here has internal linkage, so none of this
// AVX-512 code can be picked by the linker for a shared inline function that
// the portable code also uses.

// GCC 12 reports its own _mm512_undefined_epi32() (a self-initialised
// placeholder inside several AVX-512 intrinsics) as (maybe) uninitialized when
// they are inlined (GCC bug 105593); the warning says nothing about this code.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include <immintrin.h>

#include "crypto/sm/sm4/sm4_impl.h"

namespace smx::sm4 {
namespace {

// M and c, the S-box's input map moved to the AES field, and M's inverse.
constexpr long long kInMatrix = 0x4c287db91a22505dLL;
constexpr int kInConst = 0x3e;
constexpr long long kInInverseMatrix = static_cast<long long>(0xb3a4f5863284728bULL);
// SM4's output map after the AES-field inversion, for the S-box alone (the
// key expansion): S(x) = kOut * inv(kIn * x + kInConst) + kOutConst.
constexpr long long kOutMatrix = static_cast<long long>(0xf3ab34a974a6b589ULL);
constexpr int kOutConst = 0xd3;
// The matrices (and a0's constant) producing a0, u1 and a3 from y.
constexpr long long kQ0Matrix = 0x040db891e9a481b7LL;
constexpr int kQ0Const = 0x63;
constexpr long long kQ1Matrix = 0x2c020425162040adLL;
constexpr long long kQ3Matrix = 0x280fbcb4ff84c11aLL;

// Byte swap of each 32-bit word: blocks are big-endian words.
inline __m128i BswapMask128() { return _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12); }

// One vector width each: loads, stores and word operations. (The widths are
// named by these structs rather than by the vector types, whose attributes
// template arguments would drop.)
struct Xmm {
  using V = __m128i;
  static constexpr size_t kBlocks = 1;
  static __m128i Zero() { return _mm_setzero_si128(); }
  static __m128i Load(const uint8_t* p, size_t) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  }
  static void Store(uint8_t* p, __m128i v, size_t) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
  static __m128i Broadcast(__m128i b) { return b; }
  // The block before each block of `cur`, given the register `before` it.
  static __m128i Previous(__m128i, __m128i before) { return before; }
  static __m128i Bswap(__m128i v) { return _mm_shuffle_epi8(v, BswapMask128()); }
  static __m128i Set1(uint32_t w) { return _mm_set1_epi32(static_cast<int>(w)); }
  static __m128i Xor(__m128i a, __m128i b) { return _mm_xor_si128(a, b); }
  static __m128i Xor3(__m128i a, __m128i b, __m128i c) { return _mm_ternarylogic_epi32(a, b, c, 0x96); }
  template <int n>
  static __m128i Rol(__m128i a) {
    return _mm_rol_epi32(a, n);
  }
  template <int c>
  static __m128i Affine(__m128i x, long long matrix) {
    return _mm_gf2p8affine_epi64_epi8(x, _mm_set1_epi64x(matrix), c);
  }
  template <int c>
  static __m128i AffineInv(__m128i x, long long matrix) {
    return _mm_gf2p8affineinv_epi64_epi8(x, _mm_set1_epi64x(matrix), c);
  }
  static __m128i UnpackLo32(__m128i a, __m128i b) { return _mm_unpacklo_epi32(a, b); }
  static __m128i UnpackHi32(__m128i a, __m128i b) { return _mm_unpackhi_epi32(a, b); }
  static __m128i UnpackLo64(__m128i a, __m128i b) { return _mm_unpacklo_epi64(a, b); }
  static __m128i UnpackHi64(__m128i a, __m128i b) { return _mm_unpackhi_epi64(a, b); }
};

struct Ymm {
  using V = __m256i;
  static constexpr size_t kBlocks = 2;
  static __m256i Zero() { return _mm256_setzero_si256(); }
  static __mmask8 Mask(size_t blocks) { return blocks >= 2 ? 0xf : 0x3; }
  static __m256i Load(const uint8_t* p, size_t blocks) { return _mm256_maskz_loadu_epi64(Mask(blocks), p); }
  static void Store(uint8_t* p, __m256i v, size_t blocks) { _mm256_mask_storeu_epi64(p, Mask(blocks), v); }
  static __m256i Broadcast(__m128i b) { return _mm256_broadcastsi128_si256(b); }
  static __m256i Previous(__m256i cur, __m256i before) { return _mm256_alignr_epi64(cur, before, 2); }
  static __m256i Bswap(__m256i v) { return _mm256_shuffle_epi8(v, Broadcast(BswapMask128())); }
  static __m256i Set1(uint32_t w) { return _mm256_set1_epi32(static_cast<int>(w)); }
  static __m256i Xor(__m256i a, __m256i b) { return _mm256_xor_si256(a, b); }
  static __m256i Xor3(__m256i a, __m256i b, __m256i c) { return _mm256_ternarylogic_epi32(a, b, c, 0x96); }
  template <int n>
  static __m256i Rol(__m256i a) {
    return _mm256_rol_epi32(a, n);
  }
  template <int c>
  static __m256i Affine(__m256i x, long long matrix) {
    return _mm256_gf2p8affine_epi64_epi8(x, _mm256_set1_epi64x(matrix), c);
  }
  template <int c>
  static __m256i AffineInv(__m256i x, long long matrix) {
    return _mm256_gf2p8affineinv_epi64_epi8(x, _mm256_set1_epi64x(matrix), c);
  }
  static __m256i UnpackLo32(__m256i a, __m256i b) { return _mm256_unpacklo_epi32(a, b); }
  static __m256i UnpackHi32(__m256i a, __m256i b) { return _mm256_unpackhi_epi32(a, b); }
  static __m256i UnpackLo64(__m256i a, __m256i b) { return _mm256_unpacklo_epi64(a, b); }
  static __m256i UnpackHi64(__m256i a, __m256i b) { return _mm256_unpackhi_epi64(a, b); }
};

struct Zmm {
  using V = __m512i;
  static constexpr size_t kBlocks = 4;
  static __m512i Zero() { return _mm512_setzero_si512(); }
  static __mmask8 Mask(size_t blocks) {
    return static_cast<__mmask8>(blocks >= 4 ? 0xffu : (1u << (2 * blocks)) - 1);
  }
  static __m512i Load(const uint8_t* p, size_t blocks) { return _mm512_maskz_loadu_epi64(Mask(blocks), p); }
  static void Store(uint8_t* p, __m512i v, size_t blocks) { _mm512_mask_storeu_epi64(p, Mask(blocks), v); }
  static __m512i Broadcast(__m128i b) { return _mm512_broadcast_i32x4(b); }
  static __m512i Previous(__m512i cur, __m512i before) { return _mm512_alignr_epi64(cur, before, 6); }
  static __m512i Bswap(__m512i v) { return _mm512_shuffle_epi8(v, Broadcast(BswapMask128())); }
  static __m512i Set1(uint32_t w) { return _mm512_set1_epi32(static_cast<int>(w)); }
  static __m512i Xor(__m512i a, __m512i b) { return _mm512_xor_si512(a, b); }
  static __m512i Xor3(__m512i a, __m512i b, __m512i c) { return _mm512_ternarylogic_epi32(a, b, c, 0x96); }
  template <int n>
  static __m512i Rol(__m512i a) {
    return _mm512_rol_epi32(a, n);
  }
  template <int c>
  static __m512i Affine(__m512i x, long long matrix) {
    return _mm512_gf2p8affine_epi64_epi8(x, _mm512_set1_epi64(matrix), c);
  }
  template <int c>
  static __m512i AffineInv(__m512i x, long long matrix) {
    return _mm512_gf2p8affineinv_epi64_epi8(x, _mm512_set1_epi64(matrix), c);
  }
  static __m512i UnpackLo32(__m512i a, __m512i b) { return _mm512_unpacklo_epi32(a, b); }
  static __m512i UnpackHi32(__m512i a, __m512i b) { return _mm512_unpackhi_epi32(a, b); }
  static __m512i UnpackLo64(__m512i a, __m512i b) { return _mm512_unpacklo_epi64(a, b); }
  static __m512i UnpackHi64(__m512i a, __m512i b) { return _mm512_unpackhi_epi64(a, b); }
};

// 4x4 transpose of 32-bit words inside each 128-bit lane of r[0..3].
template <class O>
inline void Transpose(typename O::V r[4]) {
  using V = typename O::V;
  const V t0 = O::UnpackLo32(r[0], r[1]);
  const V t1 = O::UnpackHi32(r[0], r[1]);
  const V t2 = O::UnpackLo32(r[2], r[3]);
  const V t3 = O::UnpackHi32(r[2], r[3]);
  r[0] = O::UnpackLo64(t0, t2);
  r[1] = O::UnpackHi64(t0, t2);
  r[2] = O::UnpackLo64(t1, t3);
  r[3] = O::UnpackHi64(t1, t3);
}

// Round key k in M's domain, rk' = M*rk + c, in every word. Computed per
// round: it is off the critical path and leaves no transformed schedule in
// memory to wipe.
template <class O>
inline typename O::V DomainKey(uint32_t k) {
  return O::template Affine<kInConst>(O::Set1(k), kInMatrix);
}

// The 32 rounds on every group, state in M's domain.
template <class O, size_t G>
inline void DomainRounds(const uint32_t* rk, typename O::V (&x)[G][4]) {
  using V = typename O::V;
  V y[G];
  {
    const V k = DomainKey<O>(rk[0]);
    for (size_t g = 0; g < G; ++g) y[g] = O::Xor3(x[g][1], x[g][2], O::Xor(x[g][3], k));
  }
#pragma GCC unroll 32
  for (int i = 0; i < 32; ++i) {
    const V k_next = i < 31 ? DomainKey<O>(rk[i + 1]) : O::Zero();
    for (size_t g = 0; g < G; ++g) {
      const V a0 = O::template AffineInv<kQ0Const>(y[g], kQ0Matrix);
      const V u1 = O::template AffineInv<0>(y[g], kQ1Matrix);
      const V a3 = O::template AffineInv<0>(y[g], kQ3Matrix);
      const V s = O::Xor3(O::Xor(x[g][i & 3], a0), O::template Rol<8>(u1), O::template Rol<16>(u1));
      const V r24 = O::template Rol<24>(a3);
      x[g][i & 3] = O::Xor(s, r24);
      if (i < 31) y[g] = O::Xor3(s, r24, O::Xor3(x[g][(i + 2) & 3], x[g][(i + 3) & 3], k_next));
    }
  }
}

// Runs the cipher over n blocks, 0 < n <= 4 * O::kBlocks * G. For CBC
// decryption each result is XORed with the ciphertext block before it, the
// first with `chain`, and `chain` becomes the last ciphertext block. All
// input is loaded before anything is stored, so in-place works.
template <class O, size_t G, bool kCbcDecrypt>
inline void Chunk(const uint32_t* rk, uint8_t* out, const uint8_t* in, size_t n, __m128i* chain) {
  using V = typename O::V;
  constexpr size_t kPerReg = O::kBlocks;
  V raw[G][4];
  V x[G][4];
  for (size_t g = 0; g < G; ++g) {
    for (size_t j = 0; j < 4; ++j) {
      const size_t first = (4 * g + j) * kPerReg;
      raw[g][j] = first < n ? O::Load(in + 16 * first, n - first) : O::Zero();
      x[g][j] = O::template Affine<0>(O::Bswap(raw[g][j]), kInMatrix);
    }
    Transpose<O>(x[g]);
  }
  __m128i last = _mm_setzero_si128();
  if constexpr (kCbcDecrypt) {
    last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (n - 1)));
  }

  DomainRounds<O, G>(rk, x);

  for (size_t g = 0; g < G; ++g) {
    V y[4] = {x[g][3], x[g][2], x[g][1], x[g][0]};  // the reversal R
    Transpose<O>(y);
    for (size_t j = 0; j < 4; ++j) {
      const size_t first = (4 * g + j) * kPerReg;
      if (first >= n) break;
      y[j] = O::Bswap(O::template Affine<0>(y[j], kInInverseMatrix));
      if constexpr (kCbcDecrypt) {
        const V before = j > 0 ? raw[g][j - 1] : g > 0 ? raw[g - 1][3] : O::Broadcast(*chain);
        y[j] = O::Xor(y[j], O::Previous(raw[g][j], before));
      }
      O::Store(out + 16 * first, y[j], n - first);
    }
  }
  if constexpr (kCbcDecrypt) {
    *chain = last;
  }
}

// Whole inputs: 32-block chunks, then the smallest chunk that holds the tail.
template <bool kCbcDecrypt>
void Blocks(const uint32_t* rk, uint8_t* out, const uint8_t* in, size_t n, __m128i* chain) {
  for (; n >= 32; n -= 32, in += 512, out += 512) {
    Chunk<Zmm, 2, kCbcDecrypt>(rk, out, in, 32, chain);
  }
  if (n > 16) {
    Chunk<Zmm, 2, kCbcDecrypt>(rk, out, in, n, chain);
  } else if (n > 8) {
    Chunk<Zmm, 1, kCbcDecrypt>(rk, out, in, n, chain);
  } else if (n > 4) {
    Chunk<Ymm, 1, kCbcDecrypt>(rk, out, in, n, chain);
  } else if (n > 0) {
    Chunk<Xmm, 1, kCbcDecrypt>(rk, out, in, n, chain);
  }
}

// One block for the sequential CBC encryption: each word is broadcast to its
// own register, so no transpose is needed.
inline __m128i EncryptBlock(const uint32_t* rk, __m128i block) {
  const __m128i b = Xmm::Affine<0>(Xmm::Bswap(block), kInMatrix);
  __m128i x[1][4] = {{_mm_shuffle_epi32(b, 0x00), _mm_shuffle_epi32(b, 0x55), _mm_shuffle_epi32(b, 0xaa),
                      _mm_shuffle_epi32(b, 0xff)}};
  DomainRounds<Xmm, 1>(rk, x);
  const __m128i hi = _mm_unpacklo_epi32(x[0][3], x[0][2]);
  const __m128i lo = _mm_unpacklo_epi32(x[0][1], x[0][0]);
  return Xmm::Bswap(Xmm::Affine<0>(_mm_unpacklo_epi64(hi, lo), kInInverseMatrix));
}

void EcbGfni(const uint32_t* rk, uint8_t* out, const uint8_t* in, size_t num_blocks) {
  Blocks<false>(rk, out, in, num_blocks, nullptr);
}

// The key expansion with every word kept in lane 0 of a vector register, so
// that no round's chain crosses between vector and general registers: per
// round one XOR, the S-box in two instructions (M and c in, then the
// inversion with SM4's output map) and L'(s) = s ^ (s <<< 13) ^ (s <<< 23)
// in a rotation and a three-way XOR that also takes in K(i).
void ExpandKeyGfni(const uint32_t k[4], const uint32_t ck[32], uint32_t rk[32]) {
  const __m128i in_matrix = _mm_set1_epi64x(kInMatrix);
  const __m128i out_matrix = _mm_set1_epi64x(kOutMatrix);
  __m128i w[4];
  for (int j = 0; j < 4; ++j) w[j] = _mm_cvtsi32_si128(static_cast<int>(k[j]));
#pragma GCC unroll 32
  for (int i = 0; i < 32; ++i) {
    // K(i+1) ^ K(i+2) ^ CK(i) is ready before K(i+3), the newest word.
    const __m128i early =
        Xmm::Xor3(w[(i + 1) & 3], w[(i + 2) & 3], _mm_cvtsi32_si128(static_cast<int>(ck[i])));
    const __m128i y = _mm_gf2p8affine_epi64_epi8(Xmm::Xor(early, w[(i + 3) & 3]), in_matrix, kInConst);
    const __m128i s = _mm_gf2p8affineinv_epi64_epi8(y, out_matrix, kOutConst);
    w[i & 3] = Xmm::Xor3(Xmm::Xor(w[i & 3], s), Xmm::Rol<13>(s), Xmm::Rol<23>(s));
    rk[i] = static_cast<uint32_t>(_mm_cvtsi128_si32(w[i & 3]));
  }
}

void CbcEncryptGfni(const uint32_t* rk, uint8_t* iv, uint8_t* out, const uint8_t* in, size_t num_blocks) {
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  for (; num_blocks > 0; --num_blocks, in += 16, out += 16) {
    chain = EncryptBlock(rk, _mm_xor_si128(chain, _mm_loadu_si128(reinterpret_cast<const __m128i*>(in))));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), chain);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), chain);
}

void CbcDecryptGfni(const uint32_t* rk, uint8_t* iv, uint8_t* out, const uint8_t* in, size_t num_blocks) {
  __m128i chain = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
  Blocks<true>(rk, out, in, num_blocks, &chain);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(iv), chain);
}

}  // namespace

const ImplOps kGfniAvx512Ops = {EcbGfni, CbcEncryptGfni, CbcDecryptGfni, ExpandKeyGfni};

}  // namespace smx::sm4
