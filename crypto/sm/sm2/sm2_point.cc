// Point formulas: doubling with a = -3 ("dbl-2001-b"), addition
// ("add-2007-bl") and mixed addition ("madd-2007-bl") in Jacobian
// coordinates, as collected in the Explicit-Formulas Database
// (hyperelliptic.org/EFD, short Weierstrass curves, Jacobian coordinates).
//
// Why the constant-time additions never meet a doubling (the one case their
// formulas get wrong): scalars below n are read as unsigned 4-bit digits.
// - k*P, top digit first: the accumulator is a*P with a = 16 * (the digits
//   read so far), so a >= 16 > d once it is finite, and a + d <= k < n. Hence
//   0 < a - d < n: a*P != d*P.
// - k*G, bottom digit first: the accumulator is a*G with a < 16^i (the digits
//   below window i), the table point b*G with b = d * 16^i >= 16^i, and
//   b - a <= 15 * 16^63 < n. Hence 0 < b - a < n: a*G != b*G.
// An infinite accumulator and the digit 0 are selected around the formulas
// with masks.
#include "crypto/sm/sm2/sm2_point.h"

#include <vector>

#include "crypto/sm/sm2/sm2_field_inl.h"

namespace smx::sm2 {
namespace {

using detail::FpAdd;
using detail::FpMul;
using detail::FpSqr;
using detail::FpSub;

// GB/T 32918.5, Chapter 2: b and the generator G of the recommended curve.
constexpr uint8_t kB[32] = {0x28, 0xE9, 0xFA, 0x9E, 0x9D, 0x9F, 0x5E, 0x34, 0x4D, 0x5A, 0x9E,
                            0x4B, 0xCF, 0x65, 0x09, 0xA7, 0xF3, 0x97, 0x89, 0xF5, 0x15, 0xAB,
                            0x8F, 0x92, 0xDD, 0xBC, 0xBD, 0x41, 0x4D, 0x94, 0x0E, 0x93};
constexpr uint8_t kGx[32] = {0x32, 0xC4, 0xAE, 0x2C, 0x1F, 0x19, 0x81, 0x19, 0x5F, 0x99, 0x04,
                             0x46, 0x6A, 0x39, 0xC9, 0x94, 0x8F, 0xE3, 0x0B, 0xBF, 0xF2, 0x66,
                             0x0B, 0xE1, 0x71, 0x5A, 0x45, 0x89, 0x33, 0x4C, 0x74, 0xC7};
constexpr uint8_t kGy[32] = {0xBC, 0x37, 0x36, 0xA2, 0xF4, 0xF6, 0x77, 0x9C, 0x59, 0xBD, 0xCE,
                             0xE3, 0x6B, 0x69, 0x21, 0x53, 0xD0, 0xA9, 0x87, 0x7C, 0xC6, 0x2A,
                             0x47, 0x40, 0x02, 0xDF, 0x32, 0xE5, 0x21, 0x39, 0xF0, 0xA0};

struct Constants {
  Limbs b;        // Montgomery form
  AffinePoint g;  // Montgomery form
};

const Constants& Curve() {
  static const Constants constants = [] {
    Constants c;
    ToMont(kFieldP, &c.b, FromBytes(kB));
    ToMont(kFieldP, &c.g.x, FromBytes(kGx));
    ToMont(kFieldP, &c.g.y, FromBytes(kGy));
    return c;
  }();
  return constants;
}

// All-ones when the small public-or-secret values a and b are equal.
inline uint64_t SmallEqualMask(uint64_t a, uint64_t b) {
  const uint64_t x = a ^ b;
  return ((x | (0 - x)) >> 63) - 1;
}

// The 4-bit digit `window` (0 = least significant) of k.
inline uint64_t Digit(const Limbs& k, int window) { return (k.v[window / 16] >> (4 * (window % 16))) & 15; }

void SelectPoint(JacobianPoint* r, uint64_t mask, const JacobianPoint& a, const JacobianPoint& b) {
  Select(&r->x, mask, a.x, b.x);
  Select(&r->y, mask, a.y, b.y);
  Select(&r->z, mask, a.z, b.z);
}

// r = a + (b.x, b.y, 1) in constant time; infinity for a and d = 0 are the
// caller's to select around.
void PointAddMixedRaw(JacobianPoint* r, const JacobianPoint& a, const AffinePoint& b) {
  Limbs z1z1, u2, s2, h, hh, i, j, rr, v, t;
  FpSqr(&z1z1, a.z);
  FpMul(&u2, b.x, z1z1);
  FpMul(&s2, b.y, a.z);
  FpMul(&s2, s2, z1z1);
  FpSub(&h, u2, a.x);
  FpSqr(&hh, h);
  FpAdd(&i, hh, hh);
  FpAdd(&i, i, i);
  FpMul(&j, h, i);
  FpSub(&rr, s2, a.y);
  FpAdd(&rr, rr, rr);
  FpMul(&v, a.x, i);
  JacobianPoint out;
  FpSqr(&out.x, rr);
  FpSub(&out.x, out.x, j);
  FpSub(&out.x, out.x, v);
  FpSub(&out.x, out.x, v);
  FpSub(&t, v, out.x);
  FpMul(&out.y, rr, t);
  FpMul(&t, a.y, j);
  FpAdd(&t, t, t);
  FpSub(&out.y, out.y, t);
  FpAdd(&out.z, a.z, h);
  FpSqr(&out.z, out.z);
  FpSub(&out.z, out.z, z1z1);
  FpSub(&out.z, out.z, hh);
  *r = out;
}

// The general addition without special cases; also returns H = U2 - U1 and
// R = S2 - S1 (halved) for the variable-time caller.
void PointAddRaw(JacobianPoint* r, const JacobianPoint& a, const JacobianPoint& b, Limbs* out_h,
                 Limbs* out_r) {
  Limbs z1z1, z2z2, u1, u2, s1, s2, h, i, j, rr, v, t;
  FpSqr(&z1z1, a.z);
  FpSqr(&z2z2, b.z);
  FpMul(&u1, a.x, z2z2);
  FpMul(&u2, b.x, z1z1);
  FpMul(&s1, a.y, b.z);
  FpMul(&s1, s1, z2z2);
  FpMul(&s2, b.y, a.z);
  FpMul(&s2, s2, z1z1);
  FpSub(&h, u2, u1);
  FpSub(&rr, s2, s1);
  if (out_h != nullptr) *out_h = h;
  if (out_r != nullptr) *out_r = rr;
  FpAdd(&i, h, h);
  FpSqr(&i, i);
  FpMul(&j, h, i);
  FpAdd(&rr, rr, rr);
  FpMul(&v, u1, i);
  JacobianPoint out;
  FpSqr(&out.x, rr);
  FpSub(&out.x, out.x, j);
  FpSub(&out.x, out.x, v);
  FpSub(&out.x, out.x, v);
  FpSub(&t, v, out.x);
  FpMul(&out.y, rr, t);
  FpMul(&t, s1, j);
  FpAdd(&t, t, t);
  FpSub(&out.y, out.y, t);
  FpAdd(&out.z, a.z, b.z);
  FpSqr(&out.z, out.z);
  FpSub(&out.z, out.z, z1z1);
  FpSub(&out.z, out.z, z2z2);
  FpMul(&out.z, out.z, h);
  *r = out;
}

JacobianPoint FromAffine(const AffinePoint& a) { return {a.x, a.y, kFieldP.one}; }

struct BaseTable {
  AffinePoint entries[kBaseWindows][kBaseDigits];
};

// Built once per process from G with the variable-time formulas (all values
// public), then brought to affine form with one inversion (Montgomery's
// simultaneous inversion).
const BaseTable* MakeBaseTable() {
  constexpr size_t kCount = static_cast<size_t>(kBaseWindows) * kBaseDigits;
  std::vector<JacobianPoint> jac(kCount);
  JacobianPoint base = FromAffine(Curve().g);
  for (int w = 0; w < kBaseWindows; ++w) {
    JacobianPoint* row = &jac[static_cast<size_t>(w) * kBaseDigits];
    row[0] = base;
    PointDouble(&row[1], base);
    for (int d = 2; d < kBaseDigits; ++d) PointAddVartime(&row[d], row[d - 1], base);
    PointDouble(&base, row[7]);  // 16 * base
  }
  std::vector<Limbs> prefix(kCount);
  prefix[0] = jac[0].z;
  for (size_t i = 1; i < kCount; ++i) FpMul(&prefix[i], prefix[i - 1], jac[i].z);
  Limbs inv;
  FieldInv(&inv, prefix[kCount - 1]);
  auto* table = new BaseTable;
  for (size_t i = kCount; i-- > 0;) {
    Limbs zinv = inv;
    if (i > 0) {
      FpMul(&zinv, inv, prefix[i - 1]);
      FpMul(&inv, inv, jac[i].z);
    }
    Limbs zinv2, zinv3;
    FpSqr(&zinv2, zinv);
    FpMul(&zinv3, zinv2, zinv);
    AffinePoint& out = table->entries[i / kBaseDigits][i % kBaseDigits];
    FpMul(&out.x, jac[i].x, zinv2);
    FpMul(&out.y, jac[i].y, zinv3);
  }
  return table;
}

const BaseTable& Table() {
  // Kept for the life of the process (read-only after construction).
  static const BaseTable* table = MakeBaseTable();
  return *table;
}

}  // namespace

void PointDouble(JacobianPoint* r, const JacobianPoint& a) {
  Limbs delta, gamma, beta, alpha, t, u;
  FpSqr(&delta, a.z);
  FpSqr(&gamma, a.y);
  FpMul(&beta, a.x, gamma);
  FpSub(&t, a.x, delta);
  FpAdd(&u, a.x, delta);
  FpMul(&t, t, u);
  FpAdd(&alpha, t, t);
  FpAdd(&alpha, alpha, t);
  JacobianPoint out;
  FpAdd(&out.z, a.y, a.z);
  FpSqr(&out.z, out.z);
  FpSub(&out.z, out.z, gamma);
  FpSub(&out.z, out.z, delta);
  FpAdd(&beta, beta, beta);
  FpAdd(&beta, beta, beta);  // 4 * beta
  FpSqr(&out.x, alpha);
  FpAdd(&t, beta, beta);
  FpSub(&out.x, out.x, t);
  FpSub(&t, beta, out.x);
  FpMul(&out.y, alpha, t);
  FpSqr(&gamma, gamma);
  FpAdd(&gamma, gamma, gamma);
  FpAdd(&gamma, gamma, gamma);
  FpAdd(&gamma, gamma, gamma);  // 8 * gamma^2
  FpSub(&out.y, out.y, gamma);
  *r = out;
}

void PointAdd(JacobianPoint* r, const JacobianPoint& a, const JacobianPoint& b) {
  JacobianPoint sum;
  PointAddRaw(&sum, a, b, nullptr, nullptr);
  SelectPoint(&sum, IsZeroMask(a.z), b, sum);
  SelectPoint(r, IsZeroMask(b.z), a, sum);
}

void PointAddVartime(JacobianPoint* r, const JacobianPoint& a, const JacobianPoint& b) {
  if (IsZeroMask(a.z) != 0) {
    *r = b;
    return;
  }
  if (IsZeroMask(b.z) != 0) {
    *r = a;
    return;
  }
  Limbs h, rr;
  JacobianPoint sum;
  PointAddRaw(&sum, a, b, &h, &rr);
  if (IsZeroMask(h) != 0) {
    if (IsZeroMask(rr) != 0) {
      PointDouble(r, a);
    } else {
      *r = {kFieldP.one, kFieldP.one, {{0, 0, 0, 0}}};
    }
    return;
  }
  *r = sum;
}

void ScalarMulBase(JacobianPoint* r, const Limbs& k) {
  const BaseTable& table = Table();
  JacobianPoint acc = {kFieldP.one, kFieldP.one, {{0, 0, 0, 0}}};
  for (int w = 0; w < kBaseWindows; ++w) {
    const uint64_t digit = Digit(k, w);
    // Read every entry of the row; keep the one for this digit.
    AffinePoint q = {{{0, 0, 0, 0}}, {{0, 0, 0, 0}}};
    for (int d = 0; d < kBaseDigits; ++d) {
      const uint64_t mask = SmallEqualMask(static_cast<uint64_t>(d + 1), digit);
      const AffinePoint& e = table.entries[w][d];
      for (int i = 0; i < 4; ++i) {
        q.x.v[i] |= e.x.v[i] & mask;
        q.y.v[i] |= e.y.v[i] & mask;
      }
    }
    JacobianPoint sum;
    PointAddMixedRaw(&sum, acc, q);
    SelectPoint(&sum, IsZeroMask(acc.z), FromAffine(q), sum);
    SelectPoint(&acc, SmallEqualMask(digit, 0), acc, sum);
  }
  *r = acc;
}

void ScalarMul(JacobianPoint* r, const Limbs& k, const AffinePoint& p) {
  // multiples[m - 1] = m*P for m = 1..15: even m by doubling (m/2)*P, odd m
  // by adding the affine P to (m - 1)*P, which is finite and not P.
  JacobianPoint multiples[15];
  multiples[0] = FromAffine(p);
  for (int m = 2; m <= 15; ++m) {
    if (m % 2 == 0) {
      PointDouble(&multiples[m - 1], multiples[m / 2 - 1]);
    } else {
      PointAddMixedRaw(&multiples[m - 1], multiples[m - 2], p);
    }
  }

  JacobianPoint acc = {kFieldP.one, kFieldP.one, {{0, 0, 0, 0}}};
  for (int w = 63; w >= 0; --w) {
    if (w != 63) {
      for (int i = 0; i < 4; ++i) PointDouble(&acc, acc);
    }
    const uint64_t digit = Digit(k, w);
    JacobianPoint q = {{{0, 0, 0, 0}}, {{0, 0, 0, 0}}, {{0, 0, 0, 0}}};
    for (int d = 0; d < 15; ++d) {
      const uint64_t mask = SmallEqualMask(static_cast<uint64_t>(d + 1), digit);
      for (int i = 0; i < 4; ++i) {
        q.x.v[i] |= multiples[d].x.v[i] & mask;
        q.y.v[i] |= multiples[d].y.v[i] & mask;
        q.z.v[i] |= multiples[d].z.v[i] & mask;
      }
    }
    JacobianPoint sum;
    PointAddRaw(&sum, acc, q, nullptr, nullptr);
    SelectPoint(&sum, IsZeroMask(acc.z), q, sum);
    SelectPoint(&acc, SmallEqualMask(digit, 0), acc, sum);
  }
  *r = acc;
}

void DoubleScalarMulVartime(JacobianPoint* r, const Limbs& s, const Limbs& t, const AffinePoint& p) {
  JacobianPoint multiples[15];
  multiples[0] = FromAffine(p);
  PointDouble(&multiples[1], multiples[0]);
  for (int d = 2; d < 15; ++d) PointAddVartime(&multiples[d], multiples[d - 1], multiples[0]);

  JacobianPoint acc = {kFieldP.one, kFieldP.one, {{0, 0, 0, 0}}};
  for (int w = 63; w >= 0; --w) {
    if (w != 63) {
      for (int i = 0; i < 4; ++i) PointDouble(&acc, acc);
    }
    const uint64_t digit = Digit(t, w);
    if (digit != 0) PointAddVartime(&acc, acc, multiples[digit - 1]);
  }
  const BaseTable& table = Table();
  for (int w = 0; w < kBaseWindows; ++w) {
    const uint64_t digit = Digit(s, w);
    if (digit != 0) PointAddVartime(&acc, acc, FromAffine(table.entries[w][digit - 1]));
  }
  *r = acc;
}

uint64_t ToAffine(AffinePoint* r, const JacobianPoint& a) {
  Limbs zinv, zinv2, zinv3;
  FieldInv(&zinv, a.z);
  FpSqr(&zinv2, zinv);
  FpMul(&zinv3, zinv2, zinv);
  FpMul(&r->x, a.x, zinv2);
  FpMul(&r->y, a.y, zinv3);
  return ~IsZeroMask(a.z);
}

void AffineToBytes(const AffinePoint& a, uint8_t out_x[32], uint8_t out_y[32]) {
  Limbs plain;
  FromMont(kFieldP, &plain, a.x);
  ToBytes(plain, out_x);
  FromMont(kFieldP, &plain, a.y);
  ToBytes(plain, out_y);
}

bool AffineFromBytes(AffinePoint* r, const uint8_t x[32], const uint8_t y[32]) {
  const Limbs px = FromBytes(x);
  const Limbs py = FromBytes(y);
  if (LessThanMask(px, kFieldP.m) == 0 || LessThanMask(py, kFieldP.m) == 0) return false;
  AffinePoint a;
  ToMont(kFieldP, &a.x, px);
  ToMont(kFieldP, &a.y, py);
  // y^2 = x^3 - 3x + b (GB/T 32918.1 §3.2.3 with a = p - 3).
  Limbs lhs, rhs, t;
  FpSqr(&lhs, a.y);
  FpSqr(&rhs, a.x);
  FpMul(&rhs, rhs, a.x);
  FpAdd(&t, a.x, a.x);
  FpAdd(&t, t, a.x);
  FpSub(&rhs, rhs, t);
  FpAdd(&rhs, rhs, Curve().b);
  if (EqualMask(lhs, rhs) == 0) return false;
  *r = a;
  return true;
}

AffinePoint Generator() { return Curve().g; }

const AffinePoint& BaseTableEntry(int window, int digit) { return Table().entries[window][digit]; }

}  // namespace smx::sm2
