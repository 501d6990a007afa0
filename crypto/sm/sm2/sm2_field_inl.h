// Inline bodies of the modular arithmetic of sm2_field.h, for the point code
// to use without a call per operation. Montgomery multiplication is the
// coarsely integrated operand scanning form (Koc, Acar and Kaliski, 1996) with
// a branch-free final subtraction.
#ifndef SMX_CRYPTO_SM_SM2_SM2_FIELD_INL_H_
#define SMX_CRYPTO_SM_SM2_SM2_FIELD_INL_H_

#include "crypto/sm/sm2/sm2_field.h"

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

namespace smx::sm2::detail {

using u128 = unsigned __int128;

// Add and subtract with carry. On x86-64 the compiler turns these into ADC and
// SBB chains (base instruction set, no CPU feature needed).
inline uint64_t AddCarry(uint64_t a, uint64_t b, uint64_t carry_in, uint64_t* carry_out) {
#if defined(__x86_64__)
  unsigned long long out;
  *carry_out = _addcarry_u64(static_cast<unsigned char>(carry_in), a, b, &out);
  return out;
#else
  const u128 s = static_cast<u128>(a) + b + carry_in;
  *carry_out = static_cast<uint64_t>(s >> 64);
  return static_cast<uint64_t>(s);
#endif
}

inline uint64_t SubBorrow(uint64_t a, uint64_t b, uint64_t borrow_in, uint64_t* borrow_out) {
#if defined(__x86_64__)
  unsigned long long out;
  *borrow_out = _subborrow_u64(static_cast<unsigned char>(borrow_in), a, b, &out);
  return out;
#else
  const u128 d = static_cast<u128>(a) - b - borrow_in;
  *borrow_out = static_cast<uint64_t>(d >> 64) & 1;
  return static_cast<uint64_t>(d);
#endif
}

// r = t - m when t (with the carry limb t4 of 0 or 1) is at least m, else t;
// t < 2m.
template <const Modulus& M>
inline void CondSubtract(Limbs* r, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4) {
  uint64_t borrow;
  const uint64_t s0 = SubBorrow(t0, M.m.v[0], 0, &borrow);
  const uint64_t s1 = SubBorrow(t1, M.m.v[1], borrow, &borrow);
  const uint64_t s2 = SubBorrow(t2, M.m.v[2], borrow, &borrow);
  const uint64_t s3 = SubBorrow(t3, M.m.v[3], borrow, &borrow);
  // Keep t only when the subtraction borrowed and there is no carry limb.
  const uint64_t keep = 0 - (borrow & ~t4 & 1);
  r->v[0] = (t0 & keep) | (s0 & ~keep);
  r->v[1] = (t1 & keep) | (s1 & ~keep);
  r->v[2] = (t2 & keep) | (s2 & ~keep);
  r->v[3] = (t3 & keep) | (s3 & ~keep);
}

// Whether M is p (compared by value: the addresses of two constants are no
// constant expression under every compiler setting).
template <const Modulus& M>
constexpr bool IsFieldP() {
  return M.m.v[0] == kFieldP.m.v[0] && M.m.v[1] == kFieldP.m.v[1] && M.m.v[2] == kFieldP.m.v[2] &&
         M.m.v[3] == kFieldP.m.v[3];
}

template <const Modulus& M>
inline void MulT(Limbs* r, const Limbs& a, const Limbs& b) {
  uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
#pragma GCC unroll 4
  for (int i = 0; i < 4; ++i) {
    const uint64_t bi = b.v[i];
    u128 c = static_cast<u128>(a.v[0]) * bi + t0;
    t0 = static_cast<uint64_t>(c);
    c = (c >> 64) + static_cast<u128>(a.v[1]) * bi + t1;
    t1 = static_cast<uint64_t>(c);
    c = (c >> 64) + static_cast<u128>(a.v[2]) * bi + t2;
    t2 = static_cast<uint64_t>(c);
    c = (c >> 64) + static_cast<u128>(a.v[3]) * bi + t3;
    t3 = static_cast<uint64_t>(c);
    c = (c >> 64) + t4;
    t4 = static_cast<uint64_t>(c);
    const uint64_t t5 = static_cast<uint64_t>(c >> 64);

    if constexpr (IsFieldP<M>()) {
      // p = 2^256 - 2^224 - 2^96 + 2^64 - 1 has -p^-1 = 1 mod 2^64, so m = t0,
      // and (t + m*p) / 2^64 = (t >> 64) + m*c with c = 2^192 - 2^160 - 2^32 + 1:
      // m*c = m + m*2^192 - (m << 32) - (m << 160), a few subtractions
      // instead of four multiplications. m*c < 2^256, so the chain ends
      // without a borrow.
      const uint64_t m = t0;
      const uint64_t lo = m << 32;
      const uint64_t hi = m >> 32;
      uint64_t borrow, carry;
      const uint64_t d0 = SubBorrow(m, lo, 0, &borrow);
      const uint64_t d1 = SubBorrow(0, hi, borrow, &borrow);
      const uint64_t d2 = SubBorrow(0, lo, borrow, &borrow);
      const uint64_t d3 = SubBorrow(m, hi, borrow, &borrow);
      t0 = AddCarry(t1, d0, 0, &carry);
      t1 = AddCarry(t2, d1, carry, &carry);
      t2 = AddCarry(t3, d2, carry, &carry);
      t3 = AddCarry(t4, d3, carry, &carry);
      t4 = t5 + carry;
      continue;
    }
    const uint64_t m = t0 * M.n0;
    c = static_cast<u128>(m) * M.m.v[0] + t0;
    c = (c >> 64) + static_cast<u128>(m) * M.m.v[1] + t1;
    t0 = static_cast<uint64_t>(c);
    c = (c >> 64) + static_cast<u128>(m) * M.m.v[2] + t2;
    t1 = static_cast<uint64_t>(c);
    c = (c >> 64) + static_cast<u128>(m) * M.m.v[3] + t3;
    t2 = static_cast<uint64_t>(c);
    c = (c >> 64) + t4;
    t3 = static_cast<uint64_t>(c);
    t4 = t5 + static_cast<uint64_t>(c >> 64);
  }
  CondSubtract<M>(r, t0, t1, t2, t3, t4);
}

template <const Modulus& M>
inline void AddT(Limbs* r, const Limbs& a, const Limbs& b) {
  uint64_t carry;
  const uint64_t t0 = AddCarry(a.v[0], b.v[0], 0, &carry);
  const uint64_t t1 = AddCarry(a.v[1], b.v[1], carry, &carry);
  const uint64_t t2 = AddCarry(a.v[2], b.v[2], carry, &carry);
  const uint64_t t3 = AddCarry(a.v[3], b.v[3], carry, &carry);
  CondSubtract<M>(r, t0, t1, t2, t3, carry);
}

template <const Modulus& M>
inline void SubT(Limbs* r, const Limbs& a, const Limbs& b) {
  uint64_t borrow, carry;
  const uint64_t t0 = SubBorrow(a.v[0], b.v[0], 0, &borrow);
  const uint64_t t1 = SubBorrow(a.v[1], b.v[1], borrow, &borrow);
  const uint64_t t2 = SubBorrow(a.v[2], b.v[2], borrow, &borrow);
  const uint64_t t3 = SubBorrow(a.v[3], b.v[3], borrow, &borrow);
  // On a borrow add m back (the sum wraps modulo 2^256 to a - b + m).
  const uint64_t mask = 0 - borrow;
  r->v[0] = AddCarry(t0, M.m.v[0] & mask, 0, &carry);
  r->v[1] = AddCarry(t1, M.m.v[1] & mask, carry, &carry);
  r->v[2] = AddCarry(t2, M.m.v[2] & mask, carry, &carry);
  r->v[3] = AddCarry(t3, M.m.v[3] & mask, carry, &carry);
}

// a^2 * R^-1 mod p: the 512-bit square from 10 products (each cross product
// once, doubled), then four Montgomery steps in the special form of p (see
// MulT) over the low half, and the high half added.
inline void FpSqrT(Limbs* r, const Limbs& a) {
  const uint64_t a0 = a.v[0], a1 = a.v[1], a2 = a.v[2], a3 = a.v[3];
  u128 t = static_cast<u128>(a0) * a1;
  uint64_t w1 = static_cast<uint64_t>(t);
  t = (t >> 64) + static_cast<u128>(a0) * a2;
  uint64_t w2 = static_cast<uint64_t>(t);
  t = (t >> 64) + static_cast<u128>(a0) * a3;
  uint64_t w3 = static_cast<uint64_t>(t);
  uint64_t w4 = static_cast<uint64_t>(t >> 64);
  t = static_cast<u128>(a1) * a2 + w3;
  w3 = static_cast<uint64_t>(t);
  t = (t >> 64) + static_cast<u128>(a1) * a3 + w4;
  w4 = static_cast<uint64_t>(t);
  uint64_t w5 = static_cast<uint64_t>(t >> 64);
  t = static_cast<u128>(a2) * a3 + w5;
  w5 = static_cast<uint64_t>(t);
  uint64_t w6 = static_cast<uint64_t>(t >> 64);
  // Double the cross products.
  const uint64_t w7 = w6 >> 63;
  w6 = (w6 << 1) | (w5 >> 63);
  w5 = (w5 << 1) | (w4 >> 63);
  w4 = (w4 << 1) | (w3 >> 63);
  w3 = (w3 << 1) | (w2 >> 63);
  w2 = (w2 << 1) | (w1 >> 63);
  w1 = w1 << 1;
  // Add the squares on the diagonal; a^2 < 2^512, so nothing carries out.
  const u128 s0 = static_cast<u128>(a0) * a0, s1 = static_cast<u128>(a1) * a1;
  const u128 s2 = static_cast<u128>(a2) * a2, s3 = static_cast<u128>(a3) * a3;
  uint64_t carry, borrow;
  uint64_t t0 = static_cast<uint64_t>(s0);
  uint64_t t1 = AddCarry(w1, static_cast<uint64_t>(s0 >> 64), 0, &carry);
  uint64_t t2 = AddCarry(w2, static_cast<uint64_t>(s1), carry, &carry);
  uint64_t t3 = AddCarry(w3, static_cast<uint64_t>(s1 >> 64), carry, &carry);
  const uint64_t h0 = AddCarry(w4, static_cast<uint64_t>(s2), carry, &carry);
  const uint64_t h1 = AddCarry(w5, static_cast<uint64_t>(s2 >> 64), carry, &carry);
  const uint64_t h2 = AddCarry(w6, static_cast<uint64_t>(s3), carry, &carry);
  const uint64_t h3 = AddCarry(w7, static_cast<uint64_t>(s3 >> 64), carry, &carry);
  // Montgomery steps over the low half (t4 is the carry limb).
  uint64_t t4 = 0;
  for (int i = 0; i < 4; ++i) {
    const uint64_t m = t0;
    const uint64_t lo = m << 32;
    const uint64_t hi = m >> 32;
    const uint64_t d0 = SubBorrow(m, lo, 0, &borrow);
    const uint64_t d1 = SubBorrow(0, hi, borrow, &borrow);
    const uint64_t d2 = SubBorrow(0, lo, borrow, &borrow);
    const uint64_t d3 = SubBorrow(m, hi, borrow, &borrow);
    t0 = AddCarry(t1, d0, 0, &carry);
    t1 = AddCarry(t2, d1, carry, &carry);
    t2 = AddCarry(t3, d2, carry, &carry);
    t3 = AddCarry(t4, d3, carry, &carry);
    t4 = carry;
  }
  // (a^2 + M*p) / 2^256 < 2p.
  t0 = AddCarry(t0, h0, 0, &carry);
  t1 = AddCarry(t1, h1, carry, &carry);
  t2 = AddCarry(t2, h2, carry, &carry);
  t3 = AddCarry(t3, h3, carry, &carry);
  CondSubtract<kFieldP>(r, t0, t1, t2, t3, t4 + carry);
}

// The field p, used by the point formulas.
inline void FpMul(Limbs* r, const Limbs& a, const Limbs& b) { MulT<kFieldP>(r, a, b); }
inline void FpSqr(Limbs* r, const Limbs& a) { FpSqrT(r, a); }
inline void FpAdd(Limbs* r, const Limbs& a, const Limbs& b) { AddT<kFieldP>(r, a, b); }
inline void FpSub(Limbs* r, const Limbs& a, const Limbs& b) { SubT<kFieldP>(r, a, b); }

}  // namespace smx::sm2::detail

#endif  // SMX_CRYPTO_SM_SM2_SM2_FIELD_INL_H_
