// SM4 variant for x86-64 with AES-NI and AVX. Built with -maes -mavx (see
// CMakeLists.txt); called only when the CPU has both.
//
// S-box. The SM4 S-box and the AES S-box are both an inversion in GF(2^8)
// between affine maps, over isomorphic fields: S(x) = Post(SubBytes(M*x +
// c)), where M*x + c maps SM4's input into the AES field, AESENCLAST with a
// zero round key gives SubBytes (inversion, then AES's affine map), and Post
// undoes AES's affine map and applies SM4's output map. Affine maps over
// GF(2) on bytes are two 16-entry PSHUFB lookups, one per nibble. Every step
// takes the same time for any byte value: unlike a table lookup in memory,
// nothing leaks through the cache.
//
// Rounds. As in the GFNI variant, the state is kept in M's domain, so each
// S-box input is a plain XOR of state words and M*rk + c, and the round's
// output is folded into three lookups of the AESENCLAST result:
//
//   M*L(S) = a0 ^ (u1 <<< 8) ^ (u1 <<< 16) ^ (a3 <<< 24)
//
// (L's rotations by 2, 10 and 18 split into byte-wise shifts, folded into
// the tables, and rotations by whole bytes). derive_sbox_affine.py derives
// every table. AESENCLAST also applies ShiftRows; the state's bytes are kept
// pre-placed by its inverse, and the byte-rotation shuffles restore that
// order for free.
//
// Layout. Four blocks are transposed into four registers (register j holds
// word j of each block); long inputs run four such groups side by side.
// Tails of 2 to 7 blocks go through a stack buffer; single blocks (and CBC
// encryption) broadcast each word to its own register.
//
// Only sm4_impl.h (declarations), OpenSSL's C declarations and intrinsics are
// included, and every helper has internal linkage, so no AVX code is shared
// with the portable build through an inline function.
#include <immintrin.h>
#include <openssl/crypto.h>

#include "crypto/sm/sm4/sm4_impl.h"

namespace smx::sm4 {
namespace {

// Nibble tables (affine maps over GF(2) on bytes, lo[x & 15] ^ hi[x >> 4]),
// from derive_sbox_affine.py. Into M's domain (M linear), out of it, and the
// round-key map M*rk + c (the constant c folded into the high table).
constexpr uint8_t kToDomainLo[16] = {0x00, 0x8c, 0x30, 0xbc, 0x85, 0x09, 0xb5, 0x39,
                                     0x9f, 0x13, 0xaf, 0x23, 0x1a, 0x96, 0x2a, 0xa6};
constexpr uint8_t kToDomainHi[16] = {0x00, 0xdc, 0x2e, 0xf2, 0xc5, 0x19, 0xeb, 0x37,
                                     0x08, 0xd4, 0x26, 0xfa, 0xcd, 0x11, 0xe3, 0x3f};
constexpr uint8_t kFromDomainLo[16] = {0x00, 0x85, 0xd9, 0x5c, 0x2e, 0xab, 0xf7, 0x72,
                                       0x80, 0x05, 0x59, 0xdc, 0xae, 0x2b, 0x77, 0xf2};
constexpr uint8_t kFromDomainHi[16] = {0x00, 0x55, 0x57, 0x02, 0x44, 0x11, 0x13, 0x46,
                                       0xaf, 0xfa, 0xf8, 0xad, 0xeb, 0xbe, 0xbc, 0xe9};
constexpr uint8_t kKeyHi[16] = {0x3e, 0xe2, 0x10, 0xcc, 0xfb, 0x27, 0xd5, 0x09,
                                0x36, 0xea, 0x18, 0xc4, 0xf3, 0x2f, 0xdd, 0x01};
// a0, u1 and a3 from the AESENCLAST output.
constexpr uint8_t kA0Lo[16] = {0x00, 0x86, 0xd3, 0x55, 0x78, 0xfe, 0xab, 0x2d,
                               0x1c, 0x9a, 0xcf, 0x49, 0x64, 0xe2, 0xb7, 0x31};
constexpr uint8_t kA0Hi[16] = {0x1a, 0xf1, 0xc6, 0x2d, 0xea, 0x01, 0x36, 0xdd,
                               0xd7, 0x3c, 0x0b, 0xe0, 0x27, 0xcc, 0xfb, 0x10};
constexpr uint8_t kU1Lo[16] = {0x00, 0xd3, 0x0d, 0xde, 0xa0, 0x73, 0xad, 0x7e,
                               0x42, 0x91, 0x4f, 0x9c, 0xe2, 0x31, 0xef, 0x3c};
constexpr uint8_t kU1Hi[16] = {0x15, 0xa1, 0x5c, 0xe8, 0x97, 0x23, 0xde, 0x6a,
                               0xa9, 0x1d, 0xe0, 0x54, 0x2b, 0x9f, 0x62, 0xd6};
constexpr uint8_t kA3Lo[16] = {0x00, 0x55, 0xde, 0x8b, 0xd8, 0x8d, 0x06, 0x53,
                               0x5e, 0x0b, 0x80, 0xd5, 0x86, 0xd3, 0x58, 0x0d};
constexpr uint8_t kA3Hi[16] = {0x6c, 0x33, 0xf9, 0xa6, 0x1e, 0x41, 0x8b, 0xd4,
                               0x1d, 0x42, 0x88, 0xd7, 0x6f, 0x30, 0xfa, 0xa5};
// The S-box's output from the AESENCLAST output, for the key expansion:
// S(x) = kSboxOut(AESENCLAST(kKey(x))).
constexpr uint8_t kSboxOutLo[16] = {0x00, 0xb8, 0xca, 0x72, 0x3e, 0x86, 0xf4, 0x4c,
                                    0x67, 0xdf, 0xad, 0x15, 0x59, 0xe1, 0x93, 0x2b};
constexpr uint8_t kSboxOutHi[16] = {0x6c, 0x8c, 0x3c, 0xdc, 0xf1, 0x11, 0xa1, 0x41,
                                    0xac, 0x4c, 0xfc, 0x1c, 0x31, 0xd1, 0x61, 0x81};
// Rotations of each word by 0, 8, 16 and 24 bits, each followed by the
// inverse of ShiftRows (see "State order" below).
constexpr uint8_t kRotate0[16] = {0, 13, 10, 7, 4, 1, 14, 11, 8, 5, 2, 15, 12, 9, 6, 3};
constexpr uint8_t kRotate8[16] = {3, 12, 9, 6, 7, 0, 13, 10, 11, 4, 1, 14, 15, 8, 5, 2};
constexpr uint8_t kRotate16[16] = {2, 15, 8, 5, 6, 3, 12, 9, 10, 7, 0, 13, 14, 11, 4, 1};
constexpr uint8_t kRotate24[16] = {1, 14, 11, 4, 5, 2, 15, 8, 9, 6, 3, 12, 13, 10, 7, 0};

inline __m128i Table(const uint8_t (&t)[16]) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(t)); }

inline __m128i LoadU(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StoreU(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Byte swap of each 32-bit word: blocks are big-endian words.
inline __m128i Bswap(__m128i v) {
  return _mm_shuffle_epi8(v, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

// A byte shuffle (PSHUFB) by a constant pattern.
inline __m128i Shuffle(__m128i v, __m128i pattern) { return _mm_shuffle_epi8(v, pattern); }

// An affine map over GF(2) on every byte: lo[x & 15] ^ hi[x >> 4].
inline __m128i Affine(__m128i x, __m128i lo, __m128i hi) {
  const __m128i nibble = _mm_set1_epi8(0x0f);
  const __m128i l = _mm_and_si128(x, nibble);
  const __m128i h = _mm_and_si128(_mm_srli_epi32(x, 4), nibble);
  return _mm_xor_si128(_mm_shuffle_epi8(lo, l), _mm_shuffle_epi8(hi, h));
}

// Entering and leaving M's domain (M linear, without the constant c); the
// key map includes c: rk' = M*rk + c.
inline __m128i ToDomain(__m128i x) { return Affine(x, Table(kToDomainLo), Table(kToDomainHi)); }
inline __m128i FromDomain(__m128i x) { return Affine(x, Table(kFromDomainLo), Table(kFromDomainHi)); }
inline __m128i DomainKey(uint32_t k) {
  return Affine(_mm_set1_epi32(static_cast<int>(k)), Table(kToDomainLo), Table(kKeyHi));
}

// State order: the state words are kept with their bytes placed by the
// inverse of ShiftRows (byte k holds byte kRotate0[k]), so that
// AESENCLAST's ShiftRows returns them to their places. The shuffles that
// rotate the outputs by whole bytes put the new word back in state order
// at no cost; words with the same value in all four lanes (one broadcast
// block, round keys) look the same in either order.
inline __m128i ShiftRowsPattern() {
  return _mm_setr_epi8(0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11);
}

// One round on every group, state in M's domain and in state order:
// x[a] ^= a0 ^ (u1 <<< 8) ^ (u1 <<< 16) ^ (a3 <<< 24), and y becomes the
// next round's S-box input.
template <size_t G>
inline void Round(__m128i (&x)[G][4], __m128i (&y)[G], int i, int a, int c, int d, __m128i k_next) {
  const __m128i a0_lo = Table(kA0Lo);
  const __m128i a0_hi = Table(kA0Hi);
  const __m128i u1_lo = Table(kU1Lo);
  const __m128i u1_hi = Table(kU1Hi);
  const __m128i a3_lo = Table(kA3Lo);
  const __m128i a3_hi = Table(kA3Hi);
  const __m128i p0 = Table(kRotate0);
  const __m128i p8 = Table(kRotate8);
  const __m128i p16 = Table(kRotate16);
  const __m128i p24 = Table(kRotate24);
  const __m128i nibble = _mm_set1_epi8(0x0f);
  for (size_t g = 0; g < G; ++g) {
    const __m128i z = _mm_aesenclast_si128(y[g], _mm_setzero_si128());
    const __m128i l = _mm_and_si128(z, nibble);
    const __m128i h = _mm_and_si128(_mm_srli_epi32(z, 4), nibble);
    const __m128i a0 = _mm_xor_si128(Shuffle(a0_lo, l), Shuffle(a0_hi, h));
    const __m128i u1 = _mm_xor_si128(Shuffle(u1_lo, l), Shuffle(u1_hi, h));
    const __m128i a3 = _mm_xor_si128(Shuffle(a3_lo, l), Shuffle(a3_hi, h));
    const __m128i s = _mm_xor_si128(_mm_xor_si128(x[g][a], Shuffle(a0, p0)),
                                    _mm_xor_si128(Shuffle(u1, p8), Shuffle(u1, p16)));
    const __m128i r24 = Shuffle(a3, p24);
    x[g][a] = _mm_xor_si128(s, r24);
    if (i < 31) {
      y[g] = _mm_xor_si128(s, _mm_xor_si128(r24, _mm_xor_si128(_mm_xor_si128(x[g][c], x[g][d]), k_next)));
    }
  }
}

template <size_t G>
inline void Rounds(const uint32_t* rk, __m128i (&x)[G][4]) {
  __m128i y[G];
  const __m128i k0 = DomainKey(rk[0]);
  for (size_t g = 0; g < G; ++g)
    y[g] = _mm_xor_si128(_mm_xor_si128(x[g][1], x[g][2]), _mm_xor_si128(x[g][3], k0));
#pragma GCC unroll 32
  for (int i = 0; i < 32; ++i) {
    const __m128i k_next = i < 31 ? DomainKey(rk[i + 1]) : _mm_setzero_si128();
    Round<G>(x, y, i, i & 3, (i + 2) & 3, (i + 3) & 3, k_next);
  }
}

// Into the rounds' form (M's domain, state order) and back.
inline __m128i Enter(__m128i words) { return Shuffle(ToDomain(words), Table(kRotate0)); }
inline __m128i Leave(__m128i state) { return FromDomain(Shuffle(state, ShiftRowsPattern())); }

// 4x4 transpose of 32-bit words.
inline void Transpose(__m128i r[4]) {
  const __m128i t0 = _mm_unpacklo_epi32(r[0], r[1]);
  const __m128i t1 = _mm_unpackhi_epi32(r[0], r[1]);
  const __m128i t2 = _mm_unpacklo_epi32(r[2], r[3]);
  const __m128i t3 = _mm_unpackhi_epi32(r[2], r[3]);
  r[0] = _mm_unpacklo_epi64(t0, t2);
  r[1] = _mm_unpackhi_epi64(t0, t2);
  r[2] = _mm_unpacklo_epi64(t1, t3);
  r[3] = _mm_unpackhi_epi64(t1, t3);
}

// Exactly 4 * G blocks. For CBC decryption each result is XORed with the
// ciphertext block before it, the first with `chain`, and `chain` becomes the
// last ciphertext block. All input is loaded before anything is stored, so
// in-place works.
template <size_t G, bool kCbcDecrypt>
inline void Chunk(const uint32_t* rk, uint8_t* out, const uint8_t* in, __m128i* chain) {
  __m128i raw[4 * G];
  __m128i x[G][4];
  for (size_t g = 0; g < G; ++g) {
    for (size_t j = 0; j < 4; ++j) {
      raw[4 * g + j] = LoadU(in + 16 * (4 * g + j));
      x[g][j] = Bswap(raw[4 * g + j]);
    }
    Transpose(x[g]);
    for (size_t j = 0; j < 4; ++j) x[g][j] = Enter(x[g][j]);
  }
  Rounds<G>(rk, x);
  for (size_t g = 0; g < G; ++g) {
    // The reversal R.
    __m128i y[4] = {Leave(x[g][3]), Leave(x[g][2]), Leave(x[g][1]), Leave(x[g][0])};
    Transpose(y);
    for (size_t j = 0; j < 4; ++j) {
      const size_t i = 4 * g + j;
      y[j] = Bswap(y[j]);
      if constexpr (kCbcDecrypt) {
        y[j] = _mm_xor_si128(y[j], i > 0 ? raw[i - 1] : *chain);
      }
      StoreU(out + 16 * i, y[j]);
    }
  }
  if constexpr (kCbcDecrypt) {
    *chain = raw[4 * G - 1];
  }
}

// One block in a register, for CBC encryption and single blocks: each word is
// broadcast to its own register, so no transpose is needed (and the state
// order changes nothing).
inline __m128i EncryptBlock(const uint32_t* rk, __m128i block) {
  const __m128i b = ToDomain(Bswap(block));
  __m128i x[1][4] = {{_mm_shuffle_epi32(b, 0x00), _mm_shuffle_epi32(b, 0x55), _mm_shuffle_epi32(b, 0xaa),
                      _mm_shuffle_epi32(b, 0xff)}};
  Rounds<1>(rk, x);
  const __m128i hi = _mm_unpacklo_epi32(x[0][3], x[0][2]);
  const __m128i lo = _mm_unpacklo_epi32(x[0][1], x[0][0]);
  return Bswap(FromDomain(_mm_unpacklo_epi64(hi, lo)));
}

template <bool kCbcDecrypt>
void Blocks(const uint32_t* rk, uint8_t* out, const uint8_t* in, size_t n, __m128i* chain) {
  for (; n >= 16; n -= 16, in += 256, out += 256) {
    Chunk<4, kCbcDecrypt>(rk, out, in, chain);
  }
  for (; n >= 8; n -= 8, in += 128, out += 128) {
    Chunk<2, kCbcDecrypt>(rk, out, in, chain);
  }
  if (n == 0) return;
  if (n == 1) {
    // One block: the shorter broadcast form, no buffer.
    const __m128i c = LoadU(in);
    __m128i p = EncryptBlock(rk, c);
    if constexpr (kCbcDecrypt) {
      p = _mm_xor_si128(p, *chain);
      *chain = c;
    }
    StoreU(out, p);
    return;
  }
  // Tail of 2 to 7 blocks: through a buffer, as one or two groups.
  alignas(16) uint8_t buf[128] = {};
  __builtin_memcpy(buf, in, 16 * n);
  if (n > 4) {
    Chunk<2, kCbcDecrypt>(rk, buf, buf, chain);
  } else {
    Chunk<1, kCbcDecrypt>(rk, buf, buf, chain);
  }
  if constexpr (kCbcDecrypt) {
    *chain = LoadU(in + 16 * (n - 1));  // the last real ciphertext block, not padding
  }
  __builtin_memcpy(out, buf, 16 * n);
  OPENSSL_cleanse(buf, sizeof(buf));
}

// T' of the key expansion on one word: S-box as in the rounds, but out of
// M's domain (the kSboxOut tables undo AES's affine map and apply SM4's
// output map), then L' on the scalar. The word is broadcast to all four
// columns, so ShiftRows, which only moves bytes between columns, changes
// nothing.
struct TDashAesni {
  static uint32_t Apply(uint32_t a) {
    const __m128i y = Affine(_mm_set1_epi32(static_cast<int>(a)), Table(kToDomainLo), Table(kKeyHi));
    const __m128i z = _mm_aesenclast_si128(y, _mm_setzero_si128());
    const auto s = static_cast<uint32_t>(_mm_cvtsi128_si32(Affine(z, Table(kSboxOutLo), Table(kSboxOutHi))));
    return s ^ ((s << 13) | (s >> 19)) ^ ((s << 23) | (s >> 9));
  }
};

void EcbAesni(const uint32_t* rk, uint8_t* out, const uint8_t* in, size_t num_blocks) {
  Blocks<false>(rk, out, in, num_blocks, nullptr);
}

void CbcEncryptAesni(const uint32_t* rk, uint8_t* iv, uint8_t* out, const uint8_t* in, size_t num_blocks) {
  __m128i chain = LoadU(iv);
  for (; num_blocks > 0; --num_blocks, in += 16, out += 16) {
    chain = EncryptBlock(rk, _mm_xor_si128(chain, LoadU(in)));
    StoreU(out, chain);
  }
  StoreU(iv, chain);
}

void CbcDecryptAesni(const uint32_t* rk, uint8_t* iv, uint8_t* out, const uint8_t* in, size_t num_blocks) {
  __m128i chain = LoadU(iv);
  Blocks<true>(rk, out, in, num_blocks, &chain);
  StoreU(iv, chain);
}

}  // namespace

const ImplOps kAesniAvxOps = {EcbAesni, CbcEncryptAesni, CbcDecryptAesni, ExpandKeyWith<TDashAesni>};

}  // namespace smx::sm4
