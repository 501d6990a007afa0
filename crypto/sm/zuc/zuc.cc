#include "crypto/sm/zuc/zuc.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <utility>

#include "crypto/sm/common/rotate.h"

namespace smx {

// Defined constexpr (the declaration in zuc.h gives them external linkage) so
// that the fast path below can derive its table from them at compile time.
constexpr uint8_t g_sbox0_ZUC[256] = {
    0x3e, 0x72, 0x5b, 0x47, 0xca, 0xe0, 0x00, 0x33, 0x04, 0xd1, 0x54, 0x98, 0x09, 0xb9, 0x6d, 0xcb,
    0x7b, 0x1b, 0xf9, 0x32, 0xaf, 0x9d, 0x6a, 0xa5, 0xb8, 0x2d, 0xfc, 0x1d, 0x08, 0x53, 0x03, 0x90,
    0x4d, 0x4e, 0x84, 0x99, 0xe4, 0xce, 0xd9, 0x91, 0xdd, 0xb6, 0x85, 0x48, 0x8b, 0x29, 0x6e, 0xac,
    0xcd, 0xc1, 0xf8, 0x1e, 0x73, 0x43, 0x69, 0xc6, 0xb5, 0xbd, 0xfd, 0x39, 0x63, 0x20, 0xd4, 0x38,
    0x76, 0x7d, 0xb2, 0xa7, 0xcf, 0xed, 0x57, 0xc5, 0xf3, 0x2c, 0xbb, 0x14, 0x21, 0x06, 0x55, 0x9b,
    0xe3, 0xef, 0x5e, 0x31, 0x4f, 0x7f, 0x5a, 0xa4, 0x0d, 0x82, 0x51, 0x49, 0x5f, 0xba, 0x58, 0x1c,
    0x4a, 0x16, 0xd5, 0x17, 0xa8, 0x92, 0x24, 0x1f, 0x8c, 0xff, 0xd8, 0xae, 0x2e, 0x01, 0xd3, 0xad,
    0x3b, 0x4b, 0xda, 0x46, 0xeb, 0xc9, 0xde, 0x9a, 0x8f, 0x87, 0xd7, 0x3a, 0x80, 0x6f, 0x2f, 0xc8,
    0xb1, 0xb4, 0x37, 0xf7, 0x0a, 0x22, 0x13, 0x28, 0x7c, 0xcc, 0x3c, 0x89, 0xc7, 0xc3, 0x96, 0x56,
    0x07, 0xbf, 0x7e, 0xf0, 0x0b, 0x2b, 0x97, 0x52, 0x35, 0x41, 0x79, 0x61, 0xa6, 0x4c, 0x10, 0xfe,
    0xbc, 0x26, 0x95, 0x88, 0x8a, 0xb0, 0xa3, 0xfb, 0xc0, 0x18, 0x94, 0xf2, 0xe1, 0xe5, 0xe9, 0x5d,
    0xd0, 0xdc, 0x11, 0x66, 0x64, 0x5c, 0xec, 0x59, 0x42, 0x75, 0x12, 0xf5, 0x74, 0x9c, 0xaa, 0x23,
    0x0e, 0x86, 0xab, 0xbe, 0x2a, 0x02, 0xe7, 0x67, 0xe6, 0x44, 0xa2, 0x6c, 0xc2, 0x93, 0x9f, 0xf1,
    0xf6, 0xfa, 0x36, 0xd2, 0x50, 0x68, 0x9e, 0x62, 0x71, 0x15, 0x3d, 0xd6, 0x40, 0xc4, 0xe2, 0x0f,
    0x8e, 0x83, 0x77, 0x6b, 0x25, 0x05, 0x3f, 0x0c, 0x30, 0xea, 0x70, 0xb7, 0xa1, 0xe8, 0xa9, 0x65,
    0x8d, 0x27, 0x1a, 0xdb, 0x81, 0xb3, 0xa0, 0xf4, 0x45, 0x7a, 0x19, 0xdf, 0xee, 0x78, 0x34, 0x60,
};

constexpr uint8_t g_sbox1_ZUC[256] = {
    0x55, 0xc2, 0x63, 0x71, 0x3b, 0xc8, 0x47, 0x86, 0x9f, 0x3c, 0xda, 0x5b, 0x29, 0xaa, 0xfd, 0x77,
    0x8c, 0xc5, 0x94, 0x0c, 0xa6, 0x1a, 0x13, 0x00, 0xe3, 0xa8, 0x16, 0x72, 0x40, 0xf9, 0xf8, 0x42,
    0x44, 0x26, 0x68, 0x96, 0x81, 0xd9, 0x45, 0x3e, 0x10, 0x76, 0xc6, 0xa7, 0x8b, 0x39, 0x43, 0xe1,
    0x3a, 0xb5, 0x56, 0x2a, 0xc0, 0x6d, 0xb3, 0x05, 0x22, 0x66, 0xbf, 0xdc, 0x0b, 0xfa, 0x62, 0x48,
    0xdd, 0x20, 0x11, 0x06, 0x36, 0xc9, 0xc1, 0xcf, 0xf6, 0x27, 0x52, 0xbb, 0x69, 0xf5, 0xd4, 0x87,
    0x7f, 0x84, 0x4c, 0xd2, 0x9c, 0x57, 0xa4, 0xbc, 0x4f, 0x9a, 0xdf, 0xfe, 0xd6, 0x8d, 0x7a, 0xeb,
    0x2b, 0x53, 0xd8, 0x5c, 0xa1, 0x14, 0x17, 0xfb, 0x23, 0xd5, 0x7d, 0x30, 0x67, 0x73, 0x08, 0x09,
    0xee, 0xb7, 0x70, 0x3f, 0x61, 0xb2, 0x19, 0x8e, 0x4e, 0xe5, 0x4b, 0x93, 0x8f, 0x5d, 0xdb, 0xa9,
    0xad, 0xf1, 0xae, 0x2e, 0xcb, 0x0d, 0xfc, 0xf4, 0x2d, 0x46, 0x6e, 0x1d, 0x97, 0xe8, 0xd1, 0xe9,
    0x4d, 0x37, 0xa5, 0x75, 0x5e, 0x83, 0x9e, 0xab, 0x82, 0x9d, 0xb9, 0x1c, 0xe0, 0xcd, 0x49, 0x89,
    0x01, 0xb6, 0xbd, 0x58, 0x24, 0xa2, 0x5f, 0x38, 0x78, 0x99, 0x15, 0x90, 0x50, 0xb8, 0x95, 0xe4,
    0xd0, 0x91, 0xc7, 0xce, 0xed, 0x0f, 0xb4, 0x6f, 0xa0, 0xcc, 0xf0, 0x02, 0x4a, 0x79, 0xc3, 0xde,
    0xa3, 0xef, 0xea, 0x51, 0xe6, 0x6b, 0x18, 0xec, 0x1b, 0x2c, 0x80, 0xf7, 0x74, 0xe7, 0xff, 0x21,
    0x5a, 0x6a, 0x54, 0x1e, 0x41, 0x31, 0x92, 0x35, 0xc4, 0x33, 0x07, 0x0a, 0xba, 0x7e, 0x0e, 0x34,
    0x88, 0xb1, 0x98, 0x7c, 0xf3, 0x3d, 0x60, 0x6c, 0x7b, 0xca, 0xd3, 0x1f, 0x32, 0x65, 0x04, 0x28,
    0x64, 0xbe, 0x85, 0x9b, 0x2f, 0x59, 0x8a, 0xd7, 0xb0, 0x25, 0xac, 0xaf, 0x12, 0x03, 0xe2, 0xf2,
};

namespace {

// The fifteen-bit constants d0..d15 of the key loading.
constexpr uint32_t kD[16] = {
    0x44d7, 0x26bc, 0x626b, 0x135e, 0x5789, 0x35e2, 0x7135, 0x09af,
    0x4d78, 0x2f13, 0x6bc4, 0x1af1, 0x5e26, 0x3c4d, 0x789a, 0x47ac,
};

constexpr uint32_t kMask31 = 0x7fffffff;

// a + b mod 2^31 - 1 for a, b < 2^31: the carry out of bit 31 folds back in.
inline uint32_t AddMod31(uint32_t a, uint32_t b) {
  const uint32_t c = a + b;
  return (c & kMask31) + (c >> 31);
}

// x * 2^k mod 2^31 - 1 is a 31-bit rotation.
inline uint32_t MulPow2Mod31(uint32_t x, int k) { return ((x << k) | (x >> (31 - k))) & kMask31; }

// The LFSR feedback 2^15 s15 + 2^17 s13 + 2^21 s10 + 2^20 s4 + (1 + 2^8) s0.
inline uint32_t Feedback(uint32_t s0, uint32_t s4, uint32_t s10, uint32_t s13, uint32_t s15) {
  uint32_t v = AddMod31(s0, MulPow2Mod31(s0, 8));
  v = AddMod31(v, MulPow2Mod31(s4, 20));
  v = AddMod31(v, MulPow2Mod31(s10, 21));
  v = AddMod31(v, MulPow2Mod31(s13, 17));
  v = AddMod31(v, MulPow2Mod31(s15, 15));
  return v;
}

// The cells hold values in 1..2^31 - 1: a zero result stands for 2^31 - 1.
inline uint32_t NonZero(uint32_t v) { return v == 0 ? kMask31 : v; }

inline void ShiftIn(uint32_t state[16], uint32_t s16) {
  std::memmove(state, state + 1, 15 * sizeof(uint32_t));
  state[15] = s16;
}

inline uint32_t L1(uint32_t x) { return x ^ CROL(x, 2) ^ CROL(x, 10) ^ CROL(x, 18) ^ CROL(x, 24); }
inline uint32_t L2(uint32_t x) { return x ^ CROL(x, 8) ^ CROL(x, 14) ^ CROL(x, 22) ^ CROL(x, 30); }

// The 32-bit S-box layer S = (S0, S1, S0, S1), most significant byte first.
inline uint32_t SBox(uint32_t x) {
  return static_cast<uint32_t>(g_sbox0_ZUC[x >> 24]) << 24 |
         static_cast<uint32_t>(g_sbox1_ZUC[(x >> 16) & 0xff]) << 16 |
         static_cast<uint32_t>(g_sbox0_ZUC[(x >> 8) & 0xff]) << 8 | g_sbox1_ZUC[x & 0xff];
}

inline uint32_t FCore(uint32_t x0, uint32_t x1, uint32_t x2, uint32_t& r1, uint32_t& r2) {
  const uint32_t w = (x0 ^ r1) + r2;
  const uint32_t w1 = r1 + x1;
  const uint32_t w2 = r2 ^ x2;
  r1 = SBox(L1(w1 << 16 | w2 >> 16));
  r2 = SBox(L2(w2 << 16 | w1 >> 16));
  return w;
}

// The fast path: the same cipher with the LFSR arithmetic done on 64-bit sums
// and the cells on a ring that never moves.
//
// x * 2^k mod 2^31 - 1 is a 31-bit rotation of x, and the same residue as the
// plain product x << k, so the feedback is summed as plain 64-bit products
// (below 2^53) and reduced once at the end: folding bit 31 and up back onto
// bit 0 twice leaves a value in 1..2^31 - 1 with the right residue. A sum
// that is a non-zero multiple of 2^31 - 1 folds to 2^31 - 1 itself, which is
// how the cells represent 0, and the sum is never 0, since the cells never are.
inline uint32_t Fold(uint64_t v) {
  v = (v & kMask31) + (v >> 31);
  v = (v & kMask31) + (v >> 31);
  return static_cast<uint32_t>(v);
}

// 2^15 s15 + 2^17 s13 + 2^21 s10 + 2^20 s4 + (1 + 2^8) s0, unreduced, as
// 257 s0 + 2^20 (s4 + 2 s10) + 2^15 (s15 + 4 s13): a multiplication, two
// LEAs and two shifts. s15, the newest cell, joins last.
inline uint64_t FeedbackSum(uint32_t s0, uint32_t s4, uint32_t s10, uint32_t s13, uint32_t s15) {
  const uint64_t older = uint64_t{s0} * 257 + ((uint64_t{s4} + 2 * uint64_t{s10}) << 20);
  return older + ((uint64_t{s15} + 4 * uint64_t{s13}) << 15);
}

// S0 and S1 in one table, so that a single base register serves both.
alignas(64) constexpr std::array<uint8_t, 512> kSboxes = [] {
  std::array<uint8_t, 512> t{};
  for (size_t i = 0; i < 256; ++i) {
    t[i] = g_sbox0_ZUC[i];
    t[256 + i] = g_sbox1_ZUC[i];
  }
  return t;
}();

inline uint32_t FastSBox(const uint8_t* t, uint32_t x) {
  return static_cast<uint32_t>(t[x >> 24]) << 24 | static_cast<uint32_t>(t[256 + ((x >> 16) & 0xff)]) << 16 |
         static_cast<uint32_t>(t[(x >> 8) & 0xff]) << 8 | t[256 + (x & 0xff)];
}

inline uint32_t FastF(const uint8_t* t, uint32_t x0, uint32_t x1, uint32_t x2, uint32_t& r1, uint32_t& r2) {
  const uint32_t w = (x0 ^ r1) + r2;
  const uint32_t w1 = r1 + x1;
  const uint32_t w2 = r2 ^ x2;
  r1 = FastSBox(t, L1(w1 << 16 | w2 >> 16));
  r2 = FastSBox(t, L2(w2 << 16 | w1 >> 16));
  return w;
}

// The running state of one call: the cells on their ring and a batch of
// keystream words, in one cache-line-aligned block of the call's own stack.
//
// The cells are loaded many times per keystream word. A load whose address
// agrees in bits 0..11 with an earlier store still in flight waits for that
// store as if it read the same memory ("4K aliasing"); with the cells kept
// in the caller's context and the keystream in a separate buffer, the speed
// of the same code moved by up to a factor of two with nothing but the
// distance between the caller's context, its data and the stack changed.
// Here the cells and the keystream share one aligned block, the keystream
// is XORed onto the caller's data only after a batch is complete, and the
// only other memory read per word is the S-box table.
struct alignas(64) Work {
  uint32_t s[16];
  uint32_t ks[16];
};

// The bit reorganisation (X0..X3 from s15, s14, s11, s9, s7, s5, s2, s0).
// The cells hold 31 bits, so the high half of s_j (bits 30..15) is
// (s_j << 1) & 0xffff0000 and its low half moved up needs no mask.
struct Reorganized {
  uint32_t x0, x1, x2, x3;
};

// `cell(j)` is the current s_j.
template <class Cell>
[[gnu::always_inline]] inline Reorganized Reorganize(const Cell& cell) {
  return {((cell(15) << 1) & 0xffff0000) | (cell(14) & 0xffff), cell(11) << 16 | cell(9) >> 15,
          cell(7) << 16 | cell(5) >> 15, cell(2) << 16 | cell(0) >> 15};
}

// Step I on the ring: before it, s_j sits at ring[(I + j) % 16]. The new
// cell overwrites s0's slot, which makes it s15 for the next step, so after
// sixteen steps the ring is back in order without moving any word.
template <size_t I>
struct RingCell {
  uint32_t* ring;
  uint32_t& operator()(size_t j) const { return ring[(I + j) % 16]; }
};

// Work-mode step: the LFSR moves, then the keystream word comes from the
// moved cells.
template <size_t I>
[[gnu::always_inline]] inline uint32_t WorkStep(uint32_t* ring, const uint8_t* t, uint32_t& r1, uint32_t& r2,
                                                Reorganized& x) {
  const RingCell<I> cell{ring};
  cell(0) = Fold(FeedbackSum(cell(0), cell(4), cell(10), cell(13), cell(15)));
  x = Reorganize(RingCell<I + 1>{ring});
  return FastF(t, x.x0, x.x1, x.x2, r1, r2) ^ x.x3;
}

// Initialisation-mode step: reorganisation and F on the current cells, then
// the LFSR moves with u = W >> 1 added to the feedback.
template <size_t I>
[[gnu::always_inline]] inline void InitStep(uint32_t* ring, const uint8_t* t, uint32_t& r1, uint32_t& r2) {
  const RingCell<I> cell{ring};
  const Reorganized x = Reorganize(cell);
  const uint32_t w = FastF(t, x.x0, x.x1, x.x2, r1, r2);
  cell(0) = Fold(FeedbackSum(cell(0), cell(4), cell(10), cell(13), cell(15)) + (w >> 1));
}

template <size_t... I>
[[gnu::always_inline]] inline void SixteenInitSteps(uint32_t* ring, uint32_t& r1, uint32_t& r2,
                                                    std::index_sequence<I...>) {
  const uint8_t* t = kSboxes.data();
  (InitStep<I>(ring, t, r1, r2), ...);
}

// Sixteen keystream words into work->ks, as host-order words or as
// big-endian bytes.
template <bool kBigEndian, size_t... I>
[[gnu::always_inline]] inline void SixteenWorkSteps(Work* work, uint32_t& r1, uint32_t& r2, Reorganized& x,
                                                    std::index_sequence<I...>) {
  const uint8_t* t = kSboxes.data();
  uint32_t* ks = work->ks;
  auto put = [ks](size_t i, uint32_t z) {
    if constexpr (kBigEndian && std::endian::native == std::endian::little) {
      z = __builtin_bswap32(z);
    }
    ks[i] = z;
  };
  (put(I, WorkStep<I>(work->s, t, r1, r2, x)), ...);
}

// Fewer than sixteen words, on the ring at a position known only at run
// time; afterwards the ring is turned back so that s[0] holds s0.
template <bool kBigEndian>
void FewWorkSteps(Work* work, uint32_t& r1, uint32_t& r2, Reorganized& x, size_t num_words) {
  const uint8_t* t = kSboxes.data();
  uint32_t* ring = work->s;
  for (size_t i = 0; i < num_words; ++i) {
    auto cell = [ring, i](size_t j) -> uint32_t& { return ring[(i + j) % 16]; };
    cell(0) = Fold(FeedbackSum(cell(0), cell(4), cell(10), cell(13), cell(15)));
    x = Reorganize([ring, i](size_t j) -> uint32_t { return ring[(i + 1 + j) % 16]; });
    uint32_t z = FastF(t, x.x0, x.x1, x.x2, r1, r2) ^ x.x3;
    if constexpr (kBigEndian && std::endian::native == std::endian::little) {
      z = __builtin_bswap32(z);
    }
    work->ks[i] = z;
  }
  std::rotate(ring, ring + num_words, ring + 16);
}

// Keystream words into work->ks, sixteen or fewer.
template <bool kBigEndian>
void NextBatch(Work* work, uint32_t& r1, uint32_t& r2, Reorganized& x, size_t num_words) {
  if (num_words == 16) {
    SixteenWorkSteps<kBigEndian>(work, r1, r2, x, std::make_index_sequence<16>{});
  } else {
    FewWorkSteps<kBigEndian>(work, r1, r2, x, num_words);
  }
}

}  // namespace

void BitReorganization(const uint32_t state[16], uint32_t* X0, uint32_t* X1, uint32_t* X2, uint32_t* X3) {
  *X0 = (state[15] & 0x7fff8000) << 1 | (state[14] & 0xffff);
  *X1 = (state[11] & 0xffff) << 16 | state[9] >> 15;
  *X2 = (state[7] & 0xffff) << 16 | state[5] >> 15;
  *X3 = (state[2] & 0xffff) << 16 | state[0] >> 15;
}

uint32_t F(uint32_t X0, uint32_t X1, uint32_t X2, uint32_t* R1, uint32_t* R2) {
  return FCore(X0, X1, X2, *R1, *R2);
}

uint32_t _ZUC_Initialize(const uint8_t key[16], const uint8_t iv[16], uint32_t state[16], uint32_t* R1,
                         uint32_t* R2, uint32_t* X0, uint32_t* X1, uint32_t* X2, uint32_t* X3) {
  for (size_t i = 0; i < 16; ++i) {
    state[i] = static_cast<uint32_t>(key[i]) << 23 | kD[i] << 8 | iv[i];
  }
  *R1 = 0;
  *R2 = 0;
  for (int round = 0; round < 32; ++round) {
    BitReorganization(state, X0, X1, X2, X3);
    const uint32_t w = F(*X0, *X1, *X2, R1, R2);
    // Initialisation mode: the feedback plus u = W >> 1, mod 2^31 - 1.
    const uint32_t v = Feedback(state[0], state[4], state[10], state[13], state[15]);
    ShiftIn(state, NonZero(AddMod31(v, w >> 1)));
  }
  BitReorganization(state, X0, X1, X2, X3);
  return F(*X0, *X1, *X2, R1, R2);
}

uint32_t _ZUC_NextKey(uint32_t state[16], uint32_t* R1, uint32_t* R2, uint32_t* X0, uint32_t* X1,
                      uint32_t* X2, uint32_t* X3) {
  ShiftIn(state, NonZero(Feedback(state[0], state[4], state[10], state[13], state[15])));
  BitReorganization(state, X0, X1, X2, X3);
  return F(*X0, *X1, *X2, R1, R2) ^ *X3;
}

namespace {

// The state into and out of a Work block; the block is wiped on the way out,
// since it holds the cells and keystream.
void LoadWork(Work* work, const ZucState& state, uint32_t& r1, uint32_t& r2, Reorganized& x) {
  std::memcpy(work->s, state.s, sizeof(work->s));
  r1 = state.r1;
  r2 = state.r2;
  x = {state.x0, state.x1, state.x2, state.x3};
}

void StoreWork(Work* work, ZucState* state, uint32_t r1, uint32_t r2, const Reorganized& x) {
  std::memcpy(state->s, work->s, sizeof(work->s));
  state->r1 = r1;
  state->r2 = r2;
  state->x0 = x.x0;
  state->x1 = x.x1;
  state->x2 = x.x2;
  state->x3 = x.x3;
  OPENSSL_cleanse(work, sizeof(*work));
}

}  // namespace

void ZucInitState(ZucState* state, const uint8_t key[16], const uint8_t iv[16]) {
  Work work;
  for (size_t i = 0; i < 16; ++i) {
    work.s[i] = static_cast<uint32_t>(key[i]) << 23 | kD[i] << 8 | iv[i];
  }
  uint32_t r1 = 0;
  uint32_t r2 = 0;
  // 32 initialisation rounds: two turns of the ring.
  SixteenInitSteps(work.s, r1, r2, std::make_index_sequence<16>{});
  SixteenInitSteps(work.s, r1, r2, std::make_index_sequence<16>{});
  // Then one reorganisation and an F whose output the keystream does not use.
  const Reorganized x = Reorganize([&work](size_t j) { return work.s[j]; });
  FastF(kSboxes.data(), x.x0, x.x1, x.x2, r1, r2);
  StoreWork(&work, state, r1, r2, x);
}

void ZucGenerateWords(ZucState* state, uint32_t* out, size_t num_words) {
  if (num_words == 0) {
    return;
  }
  Work work;
  uint32_t r1, r2;
  Reorganized x;
  LoadWork(&work, *state, r1, r2, x);
  while (num_words != 0) {
    const size_t n = std::min<size_t>(num_words, 16);
    NextBatch<false>(&work, r1, r2, x, n);
    std::memcpy(out, work.ks, 4 * n);
    out += n;
    num_words -= n;
  }
  StoreWork(&work, state, r1, r2, x);
}

void ZucXorWords(ZucState* state, uint8_t* out, const uint8_t* in, size_t num_words) {
  if (num_words == 0) {
    return;
  }
  Work work;
  uint32_t r1, r2;
  Reorganized x;
  LoadWork(&work, *state, r1, r2, x);
  while (num_words != 0) {
    const size_t n = std::min<size_t>(num_words, 16);
    NextBatch<true>(&work, r1, r2, x, n);
    const auto* ks = reinterpret_cast<const uint8_t*>(work.ks);
    for (size_t i = 0; i < 4 * n; ++i) {
      out[i] = static_cast<uint8_t>(in[i] ^ ks[i]);
    }
    out += 4 * n;
    in += 4 * n;
    num_words -= n;
  }
  StoreWork(&work, state, r1, r2, x);
}

int _ZUC_GenerateKeyStream(uint32_t state[16], uint32_t* R1, uint32_t* R2, uint32_t* X0, uint32_t* X1,
                           uint32_t* X2, uint32_t* X3, uint32_t** out, uint32_t n) {
  if (n == 0) {
    return 1;
  }
  if (out == nullptr || *out == nullptr) {
    return 0;
  }
  ZucState st;
  std::memcpy(st.s, state, sizeof(st.s));
  st.r1 = *R1;
  st.r2 = *R2;
  st.x0 = *X0;
  st.x1 = *X1;
  st.x2 = *X2;
  st.x3 = *X3;
  ZucGenerateWords(&st, *out, n);
  std::memcpy(state, st.s, sizeof(st.s));
  *R1 = st.r1;
  *R2 = st.r2;
  *X0 = st.x0;
  *X1 = st.x1;
  *X2 = st.x2;
  *X3 = st.x3;
  OPENSSL_cleanse(&st, sizeof(st));
  return 1;
}

int _ZUC_ExtendtoIV(uint32_t count, uint32_t bearer, uint32_t direction, uint8_t** iv) {
  // BEARER is a 5-bit field and DIRECTION a single bit; wider values would
  // spill into each other's bits, so they are refused rather than masked.
  if (iv == nullptr || bearer > 0x1f || direction > 1) {
    return 0;
  }
  auto* out = new (std::nothrow) uint8_t[kZucIvLen];
  if (out == nullptr) {
    return 0;
  }
  out[0] = static_cast<uint8_t>(count >> 24);
  out[1] = static_cast<uint8_t>(count >> 16);
  out[2] = static_cast<uint8_t>(count >> 8);
  out[3] = static_cast<uint8_t>(count);
  out[4] = static_cast<uint8_t>(bearer << 3 | direction << 2);
  out[5] = 0;
  out[6] = 0;
  out[7] = 0;
  std::memcpy(out + 8, out, 8);
  *iv = out;
  return 1;
}

}  // namespace smx
