#include "crypto/sm/sm2/sm2_field.h"

#include "crypto/sm/sm2/sm2_field_inl.h"

namespace smx::sm2 {
namespace {

using detail::FpMul;
using detail::FpSqr;

// Only kFieldP and kOrderN exist; the choice between them depends on which
// modulus the caller names, never on a value.
bool IsField(const Modulus& mod) { return &mod == &kFieldP; }

// r = a^(2^count) in the field.
void FpSqrN(Limbs* r, const Limbs& a, int count) {
  FpSqr(r, a);
  for (int i = 1; i < count; ++i) FpSqr(r, *r);
}

}  // namespace

void MontMul(const Modulus& mod, Limbs* r, const Limbs& a, const Limbs& b) {
  if (IsField(mod)) {
    detail::MulT<kFieldP>(r, a, b);
  } else {
    detail::MulT<kOrderN>(r, a, b);
  }
}

void MontSqr(const Modulus& mod, Limbs* r, const Limbs& a) {
  if (IsField(mod)) {
    detail::FpSqrT(r, a);
  } else {
    detail::MulT<kOrderN>(r, a, a);
  }
}

void ModAdd(const Modulus& mod, Limbs* r, const Limbs& a, const Limbs& b) {
  if (IsField(mod)) {
    detail::AddT<kFieldP>(r, a, b);
  } else {
    detail::AddT<kOrderN>(r, a, b);
  }
}

void ModSub(const Modulus& mod, Limbs* r, const Limbs& a, const Limbs& b) {
  if (IsField(mod)) {
    detail::SubT<kFieldP>(r, a, b);
  } else {
    detail::SubT<kOrderN>(r, a, b);
  }
}

void ToMont(const Modulus& mod, Limbs* r, const Limbs& a) { MontMul(mod, r, a, mod.r2); }

void FromMont(const Modulus& mod, Limbs* r, const Limbs& a) {
  const Limbs one = {{1, 0, 0, 0}};
  MontMul(mod, r, a, one);
}

void FieldInv(Limbs* r, const Limbs& a) {
  // p - 2 = FFFFFFFE FFFFFFFF FFFFFFFF FFFFFFFF FFFFFFFF 00000000 FFFFFFFF
  // FFFFFFFD: from the top, 31 ones and a zero, 128 ones, 32 zeros, 62 ones,
  // a zero and a one. xk below is a^(2^k - 1).
  Limbs x2, x4, x8, x16, x24, x28, x30, x31, x32, t;
  FpSqr(&t, a);
  FpMul(&x2, t, a);
  FpSqrN(&t, x2, 2);
  FpMul(&x4, t, x2);
  FpSqrN(&t, x4, 4);
  FpMul(&x8, t, x4);
  FpSqrN(&t, x8, 8);
  FpMul(&x16, t, x8);
  FpSqrN(&t, x16, 8);
  FpMul(&x24, t, x8);
  FpSqrN(&t, x24, 4);
  FpMul(&x28, t, x4);
  FpSqrN(&t, x28, 2);
  FpMul(&x30, t, x2);
  FpSqr(&t, x30);
  FpMul(&x31, t, a);
  FpSqr(&t, x31);
  FpMul(&x32, t, a);

  Limbs acc;
  FpSqr(&acc, x31);              // 31 ones, then a zero
  for (int i = 0; i < 4; ++i) {  // 128 ones
    FpSqrN(&acc, acc, 32);
    FpMul(&acc, acc, x32);
  }
  FpSqrN(&acc, acc, 32);  // 32 zeros
  FpSqrN(&acc, acc, 32);  // 32 ones
  FpMul(&acc, acc, x32);
  FpSqrN(&acc, acc, 30);  // 30 ones
  FpMul(&acc, acc, x30);
  FpSqrN(&acc, acc, 2);  // a zero and a one
  FpMul(r, acc, a);
}

void OrderInv(Limbs* r, const Limbs& a) {
  // a^(n - 2) with fixed 4-bit windows over the public exponent: every window
  // costs four squarings and one multiplication by a table entry chosen by
  // the exponent alone.
  static constexpr Limbs kExponent = {
      {0x53bbf40939d54121, 0x7203df6b21c6052b, 0xffffffffffffffff, 0xfffffffeffffffff}};
  Limbs powers[16];
  powers[0] = kOrderN.one;
  powers[1] = a;
  for (int i = 2; i < 16; ++i) detail::MulT<kOrderN>(&powers[i], powers[i - 1], a);
  Limbs acc = kOrderN.one;
  for (int window = 63; window >= 0; --window) {
    for (int i = 0; i < 4; ++i) detail::MulT<kOrderN>(&acc, acc, acc);
    const unsigned digit = static_cast<unsigned>(kExponent.v[window / 16] >> (4 * (window % 16))) & 15;
    detail::MulT<kOrderN>(&acc, acc, powers[digit]);
  }
  *r = acc;
}

uint64_t IsZeroMask(const Limbs& a) {
  const uint64_t any = a.v[0] | a.v[1] | a.v[2] | a.v[3];
  // (any | -any) has its top bit set exactly when any != 0.
  return ((any | (0 - any)) >> 63) - 1;
}

uint64_t EqualMask(const Limbs& a, const Limbs& b) {
  const Limbs x = {{a.v[0] ^ b.v[0], a.v[1] ^ b.v[1], a.v[2] ^ b.v[2], a.v[3] ^ b.v[3]}};
  return IsZeroMask(x);
}

uint64_t LessThanMask(const Limbs& a, const Limbs& m) {
  detail::u128 d = static_cast<detail::u128>(a.v[0]) - m.v[0];
  for (int i = 1; i < 4; ++i) {
    d = static_cast<detail::u128>(a.v[i]) - m.v[i] - static_cast<uint64_t>((d >> 64) & 1);
  }
  return 0 - static_cast<uint64_t>((d >> 64) & 1);
}

void Select(Limbs* r, uint64_t mask, const Limbs& a, const Limbs& b) {
  for (int i = 0; i < 4; ++i) r->v[i] = (a.v[i] & mask) | (b.v[i] & ~mask);
}

void ReduceOnce(const Modulus& mod, Limbs* r, const Limbs& a) {
  if (IsField(mod)) {
    detail::CondSubtract<kFieldP>(r, a.v[0], a.v[1], a.v[2], a.v[3], 0);
  } else {
    detail::CondSubtract<kOrderN>(r, a.v[0], a.v[1], a.v[2], a.v[3], 0);
  }
}

Limbs FromBytes(const uint8_t in[32]) {
  Limbs r;
  for (int i = 0; i < 4; ++i) {
    uint64_t w = 0;
    for (int j = 0; j < 8; ++j) w = (w << 8) | in[8 * (3 - i) + j];
    r.v[i] = w;
  }
  return r;
}

void ToBytes(const Limbs& a, uint8_t out[32]) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 8; ++j) out[8 * (3 - i) + j] = static_cast<uint8_t>(a.v[i] >> (56 - 8 * j));
  }
}

}  // namespace smx::sm2
