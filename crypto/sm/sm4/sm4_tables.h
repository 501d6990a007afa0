// SM4 constants and the table-driven round shared by the portable code
// (internal to smx_sm).
#ifndef SMX_CRYPTO_SM_SM4_SM4_TABLES_H_
#define SMX_CRYPTO_SM_SM4_SM4_TABLES_H_

#include <array>
#include <cstdint>
#include <cstring>

#include "crypto/sm/common/rotate.h"

namespace smx::sm4 {

// The constant table: the S-box of GB/T 32907 §6.2 immediately followed by
// the 32 key-expansion constants CK of §7.3.
struct ConstantTable {
  uint8_t sbox[256];
  uint32_t ck[32];
};
static_assert(sizeof(ConstantTable) == 256 + 32 * 4, "S-box and CK are contiguous");

// CK(i) = (ck(i,0), ck(i,1), ck(i,2), ck(i,3)), ck(i,j) = (4i + j) * 7 mod 256.
constexpr uint32_t MakeCk(unsigned i) {
  uint32_t w = 0;
  for (unsigned j = 0; j < 4; ++j) {
    w = (w << 8) | (((4 * i + j) * 7) & 0xffu);
  }
  return w;
}

inline constexpr ConstantTable G_SBOX = {
    {
        0xd6, 0x90, 0xe9, 0xfe, 0xcc, 0xe1, 0x3d, 0xb7, 0x16, 0xb6, 0x14, 0xc2, 0x28, 0xfb, 0x2c, 0x05,
        0x2b, 0x67, 0x9a, 0x76, 0x2a, 0xbe, 0x04, 0xc3, 0xaa, 0x44, 0x13, 0x26, 0x49, 0x86, 0x06, 0x99,
        0x9c, 0x42, 0x50, 0xf4, 0x91, 0xef, 0x98, 0x7a, 0x33, 0x54, 0x0b, 0x43, 0xed, 0xcf, 0xac, 0x62,
        0xe4, 0xb3, 0x1c, 0xa9, 0xc9, 0x08, 0xe8, 0x95, 0x80, 0xdf, 0x94, 0xfa, 0x75, 0x8f, 0x3f, 0xa6,
        0x47, 0x07, 0xa7, 0xfc, 0xf3, 0x73, 0x17, 0xba, 0x83, 0x59, 0x3c, 0x19, 0xe6, 0x85, 0x4f, 0xa8,
        0x68, 0x6b, 0x81, 0xb2, 0x71, 0x64, 0xda, 0x8b, 0xf8, 0xeb, 0x0f, 0x4b, 0x70, 0x56, 0x9d, 0x35,
        0x1e, 0x24, 0x0e, 0x5e, 0x63, 0x58, 0xd1, 0xa2, 0x25, 0x22, 0x7c, 0x3b, 0x01, 0x21, 0x78, 0x87,
        0xd4, 0x00, 0x46, 0x57, 0x9f, 0xd3, 0x27, 0x52, 0x4c, 0x36, 0x02, 0xe7, 0xa0, 0xc4, 0xc8, 0x9e,
        0xea, 0xbf, 0x8a, 0xd2, 0x40, 0xc7, 0x38, 0xb5, 0xa3, 0xf7, 0xf2, 0xce, 0xf9, 0x61, 0x15, 0xa1,
        0xe0, 0xae, 0x5d, 0xa4, 0x9b, 0x34, 0x1a, 0x55, 0xad, 0x93, 0x32, 0x30, 0xf5, 0x8c, 0xb1, 0xe3,
        0x1d, 0xf6, 0xe2, 0x2e, 0x82, 0x66, 0xca, 0x60, 0xc0, 0x29, 0x23, 0xab, 0x0d, 0x53, 0x4e, 0x6f,
        0xd5, 0xdb, 0x37, 0x45, 0xde, 0xfd, 0x8e, 0x2f, 0x03, 0xff, 0x6a, 0x72, 0x6d, 0x6c, 0x5b, 0x51,
        0x8d, 0x1b, 0xaf, 0x92, 0xbb, 0xdd, 0xbc, 0x7f, 0x11, 0xd9, 0x5c, 0x41, 0x1f, 0x10, 0x5a, 0xd8,
        0x0a, 0xc1, 0x31, 0x88, 0xa5, 0xcd, 0x7b, 0xbd, 0x2d, 0x74, 0xd0, 0x12, 0xb8, 0xe5, 0xb4, 0xb0,
        0x89, 0x69, 0x97, 0x4a, 0x0c, 0x96, 0x77, 0x7e, 0x65, 0xb9, 0xf1, 0x09, 0xc5, 0x6e, 0xc6, 0x84,
        0x18, 0xf0, 0x7d, 0xec, 0x3a, 0xdc, 0x4d, 0x20, 0x79, 0xee, 0x5f, 0x3e, 0xd7, 0xcb, 0x39, 0x48,
    },
    {
        MakeCk(0),  MakeCk(1),  MakeCk(2),  MakeCk(3),  MakeCk(4),  MakeCk(5),  MakeCk(6),  MakeCk(7),
        MakeCk(8),  MakeCk(9),  MakeCk(10), MakeCk(11), MakeCk(12), MakeCk(13), MakeCk(14), MakeCk(15),
        MakeCk(16), MakeCk(17), MakeCk(18), MakeCk(19), MakeCk(20), MakeCk(21), MakeCk(22), MakeCk(23),
        MakeCk(24), MakeCk(25), MakeCk(26), MakeCk(27), MakeCk(28), MakeCk(29), MakeCk(30), MakeCk(31),
    },
};

// The system parameter FK of the key expansion (§7.3).
inline constexpr uint32_t kFk[4] = {0xa3b1bac6, 0x56aa3350, 0x677d9197, 0xb27022dc};

// Compile-time twin of CROL, for building the tables below.
constexpr uint32_t Rotl(uint32_t x, unsigned n) { return (x << n) | (x >> ((32 - n) & 31)); }

// L of the round function (§6.2) as a compile-time function, for the tables.
constexpr uint32_t LinearL(uint32_t b) { return b ^ Rotl(b, 2) ^ Rotl(b, 10) ^ Rotl(b, 18) ^ Rotl(b, 24); }

// T = L o τ split by input byte. τ works byte by byte and L is linear, so
// T(a) = L(S(a0) << 24) ^ L(S(a1) << 16) ^ L(S(a2) << 8) ^ L(S(a3)) for the
// bytes a0..a3 of a (a0 most significant); kT[k][v] = L(S(v) << (24 - 8k)).
// Four table loads per round replace four S-box loads and four rotations.
//
// Like any table cipher this indexes memory with secret bytes, so its timing
// depends on the cache; the AES-NI and GFNI variants compute the S-box in
// registers, in constant time, and are preferred whenever the CPU has them.
using TTable = std::array<uint32_t, 256>;
constexpr TTable MakeTTable(unsigned byte) {
  TTable t{};
  for (unsigned v = 0; v < 256; ++v) {
    t[v] = LinearL(static_cast<uint32_t>(G_SBOX.sbox[v]) << (24 - 8 * byte));
  }
  return t;
}
inline constexpr TTable kT[4] = {MakeTTable(0), MakeTTable(1), MakeTTable(2), MakeTTable(3)};

inline uint32_t TableT(uint32_t a) {
  return kT[0][a >> 24] ^ kT[1][(a >> 16) & 0xff] ^ kT[2][(a >> 8) & 0xff] ^ kT[3][a & 0xff];
}

// T' = L' o τ of the key expansion (§7.3), split by input byte in the same
// way: kTDash[k][v] = L'(S(v) << (24 - 8k)). The portable variant's key
// expansion uses it, with the same four-load form (and the same cache
// exposure of the key bytes) as its data rounds; the AES-NI and GFNI
// variants expand keys with their own S-box in registers (ImplOps::expand_key).
constexpr uint32_t LinearLDash(uint32_t b) { return b ^ Rotl(b, 13) ^ Rotl(b, 23); }
constexpr TTable MakeTDashTable(unsigned byte) {
  TTable t{};
  for (unsigned v = 0; v < 256; ++v) {
    t[v] = LinearLDash(static_cast<uint32_t>(G_SBOX.sbox[v]) << (24 - 8 * byte));
  }
  return t;
}
inline constexpr TTable kTDash[4] = {MakeTDashTable(0), MakeTDashTable(1), MakeTDashTable(2),
                                     MakeTDashTable(3)};

inline uint32_t TableTDash(uint32_t a) {
  return kTDash[0][a >> 24] ^ kTDash[1][(a >> 16) & 0xff] ^ kTDash[2][(a >> 8) & 0xff] ^ kTDash[3][a & 0xff];
}

inline uint32_t Load32Be(const uint8_t* p) {
  uint32_t w;
  std::memcpy(&w, p, 4);
  return __builtin_bswap32(w);
}

inline void Store32Be(uint8_t* p, uint32_t w) {
  w = __builtin_bswap32(w);
  std::memcpy(p, &w, 4);
}

// The 32 rounds on words x[0..3] and the reversal R: out = (X35, X34, X33, X32).
inline void CryptWords(const uint32_t* rk, const uint32_t x[4], uint32_t out[4]) {
  uint32_t x0 = x[0], x1 = x[1], x2 = x[2], x3 = x[3];
  for (int i = 0; i < 32; i += 4) {
    x0 ^= TableT(x1 ^ x2 ^ x3 ^ rk[i]);
    x1 ^= TableT(x2 ^ x3 ^ x0 ^ rk[i + 1]);
    x2 ^= TableT(x3 ^ x0 ^ x1 ^ rk[i + 2]);
    x3 ^= TableT(x0 ^ x1 ^ x2 ^ rk[i + 3]);
  }
  out[0] = x3;
  out[1] = x2;
  out[2] = x1;
  out[3] = x0;
}

}  // namespace smx::sm4

#endif  // SMX_CRYPTO_SM_SM4_SM4_TABLES_H_
