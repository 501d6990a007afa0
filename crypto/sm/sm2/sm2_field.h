// Arithmetic modulo the prime p and the order n of the recommended SM2 curve
// (GB/T 32918.5): p = 2^256 - 2^224 - 2^96 + 2^64 - 1 and
// n = FFFFFFFE FFFFFFFF FFFFFFFF FFFFFFFF 7203DF6B 21C6052B 53BBF409 39D54123.
//
// A residue is four 64-bit limbs, least significant first, kept fully reduced
// (below the modulus) in Montgomery form a*R mod m with R = 2^256. Every
// function runs in constant time: no branch and no memory index depends on a
// value. Outputs may alias inputs.
#ifndef SMX_CRYPTO_SM_SM2_SM2_FIELD_H_
#define SMX_CRYPTO_SM_SM2_SM2_FIELD_H_

#include <cstddef>
#include <cstdint>

namespace smx::sm2 {

struct Limbs {
  uint64_t v[4];
};

// The two moduli with their Montgomery constants.
struct Modulus {
  Limbs m;      // the modulus
  uint64_t n0;  // -m^-1 mod 2^64
  Limbs r2;     // R^2 mod m
  Limbs one;    // R mod m (1 in Montgomery form)
};

inline constexpr Modulus kFieldP = {
    {{0xffffffffffffffff, 0xffffffff00000000, 0xffffffffffffffff, 0xfffffffeffffffff}},
    0x0000000000000001,
    {{0x0000000200000003, 0x00000002ffffffff, 0x0000000100000001, 0x0000000400000002}},
    {{0x0000000000000001, 0x00000000ffffffff, 0x0000000000000000, 0x0000000100000000}},
};
inline constexpr Modulus kOrderN = {
    {{0x53bbf40939d54123, 0x7203df6b21c6052b, 0xffffffffffffffff, 0xfffffffeffffffff}},
    0x327f9e8872350975,
    {{0x901192af7c114f20, 0x3464504ade6fa2fa, 0x620fc84c3affe0d4, 0x1eb5e412a22b3d3b}},
    {{0xac440bf6c62abedd, 0x8dfc2094de39fad4, 0x0000000000000000, 0x0000000100000000}},
};

// r = a * b * R^-1 mod m (a, b < m).
void MontMul(const Modulus& mod, Limbs* r, const Limbs& a, const Limbs& b);
// r = a^2 * R^-1 mod m.
void MontSqr(const Modulus& mod, Limbs* r, const Limbs& a);
// r = (a + b) mod m, r = (a - b) mod m (a, b < m).
void ModAdd(const Modulus& mod, Limbs* r, const Limbs& a, const Limbs& b);
void ModSub(const Modulus& mod, Limbs* r, const Limbs& a, const Limbs& b);
// a * R mod m for a < m, and back.
void ToMont(const Modulus& mod, Limbs* r, const Limbs& a);
void FromMont(const Modulus& mod, Limbs* r, const Limbs& a);
// a^-1 in Montgomery form for a in Montgomery form, by Fermat (a^(m-2)) with
// an exponent fixed by the modulus; 0 maps to 0.
void FieldInv(Limbs* r, const Limbs& a);  // modulo p
void OrderInv(Limbs* r, const Limbs& a);  // modulo n

// All-ones when a is zero, else 0.
uint64_t IsZeroMask(const Limbs& a);
// All-ones when a == b, else 0.
uint64_t EqualMask(const Limbs& a, const Limbs& b);
// All-ones when a < m (as plain integers), else 0.
uint64_t LessThanMask(const Limbs& a, const Limbs& m);
// r = mask ? a : b, with mask all-ones or 0.
void Select(Limbs* r, uint64_t mask, const Limbs& a, const Limbs& b);
// r = a mod m for any 256-bit a (one conditional subtraction is enough for
// both moduli, which exceed 2^255).
void ReduceOnce(const Modulus& mod, Limbs* r, const Limbs& a);

// 32 bytes big-endian to plain limbs and back.
Limbs FromBytes(const uint8_t in[32]);
void ToBytes(const Limbs& a, uint8_t out[32]);

}  // namespace smx::sm2

#endif  // SMX_CRYPTO_SM_SM2_SM2_FIELD_H_
