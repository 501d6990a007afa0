// Inline bodies of the modular arithmetic of sm2_field.h, for the point code
// to use without a call per operation. Montgomery multiplication is the
// coarsely integrated operand scanning form (Koc, Acar and Kaliski, 1996) with
// a branch-free final subtraction.
#ifndef SMX_CRYPTO_SM_SM2_SM2_FIELD_INL_H_
#define SMX_CRYPTO_SM_SM2_SM2_FIELD_INL_H_

#include "crypto/sm/sm2/sm2_field.h"

namespace smx::sm2::detail {

using u128 = unsigned __int128;

// r = t - m when t (with the carry limb t4 of 0 or 1) is at least m, else t;
// t < 2m.
template <const Modulus& M>
inline void CondSubtract(Limbs* r, uint64_t t0, uint64_t t1, uint64_t t2, uint64_t t3, uint64_t t4) {
  u128 d = static_cast<u128>(t0) - M.m.v[0];
  const uint64_t s0 = static_cast<uint64_t>(d);
  d = static_cast<u128>(t1) - M.m.v[1] - static_cast<uint64_t>((d >> 64) & 1);
  const uint64_t s1 = static_cast<uint64_t>(d);
  d = static_cast<u128>(t2) - M.m.v[2] - static_cast<uint64_t>((d >> 64) & 1);
  const uint64_t s2 = static_cast<uint64_t>(d);
  d = static_cast<u128>(t3) - M.m.v[3] - static_cast<uint64_t>((d >> 64) & 1);
  const uint64_t s3 = static_cast<uint64_t>(d);
  const uint64_t borrow = static_cast<uint64_t>((d >> 64) & 1);
  // Keep t only when the subtraction borrowed and there is no carry limb.
  const uint64_t keep = 0 - (borrow & ~t4 & 1);
  r->v[0] = (t0 & keep) | (s0 & ~keep);
  r->v[1] = (t1 & keep) | (s1 & ~keep);
  r->v[2] = (t2 & keep) | (s2 & ~keep);
  r->v[3] = (t3 & keep) | (s3 & ~keep);
}

template <const Modulus& M>
inline void MulT(Limbs* r, const Limbs& a, const Limbs& b) {
  uint64_t t0 = 0, t1 = 0, t2 = 0, t3 = 0, t4 = 0;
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
  u128 c = static_cast<u128>(a.v[0]) + b.v[0];
  const uint64_t t0 = static_cast<uint64_t>(c);
  c = (c >> 64) + a.v[1] + b.v[1];
  const uint64_t t1 = static_cast<uint64_t>(c);
  c = (c >> 64) + a.v[2] + b.v[2];
  const uint64_t t2 = static_cast<uint64_t>(c);
  c = (c >> 64) + a.v[3] + b.v[3];
  const uint64_t t3 = static_cast<uint64_t>(c);
  CondSubtract<M>(r, t0, t1, t2, t3, static_cast<uint64_t>(c >> 64));
}

template <const Modulus& M>
inline void SubT(Limbs* r, const Limbs& a, const Limbs& b) {
  u128 d = static_cast<u128>(a.v[0]) - b.v[0];
  const uint64_t t0 = static_cast<uint64_t>(d);
  d = static_cast<u128>(a.v[1]) - b.v[1] - static_cast<uint64_t>((d >> 64) & 1);
  const uint64_t t1 = static_cast<uint64_t>(d);
  d = static_cast<u128>(a.v[2]) - b.v[2] - static_cast<uint64_t>((d >> 64) & 1);
  const uint64_t t2 = static_cast<uint64_t>(d);
  d = static_cast<u128>(a.v[3]) - b.v[3] - static_cast<uint64_t>((d >> 64) & 1);
  const uint64_t t3 = static_cast<uint64_t>(d);
  // On a borrow add m back (the sum wraps modulo 2^256 to a - b + m).
  const uint64_t mask = 0 - static_cast<uint64_t>((d >> 64) & 1);
  u128 c = static_cast<u128>(t0) + (M.m.v[0] & mask);
  r->v[0] = static_cast<uint64_t>(c);
  c = (c >> 64) + t1 + (M.m.v[1] & mask);
  r->v[1] = static_cast<uint64_t>(c);
  c = (c >> 64) + t2 + (M.m.v[2] & mask);
  r->v[2] = static_cast<uint64_t>(c);
  c = (c >> 64) + t3 + (M.m.v[3] & mask);
  r->v[3] = static_cast<uint64_t>(c);
}

// The field p, used by the point formulas.
inline void FpMul(Limbs* r, const Limbs& a, const Limbs& b) { MulT<kFieldP>(r, a, b); }
inline void FpSqr(Limbs* r, const Limbs& a) { MulT<kFieldP>(r, a, a); }
inline void FpAdd(Limbs* r, const Limbs& a, const Limbs& b) { AddT<kFieldP>(r, a, b); }
inline void FpSub(Limbs* r, const Limbs& a, const Limbs& b) { SubT<kFieldP>(r, a, b); }

}  // namespace smx::sm2::detail

#endif  // SMX_CRYPTO_SM_SM2_SM2_FIELD_INL_H_
