// The user-identity hash Z of SM2 (GB/T 32918.2 §5.5):
// Z = SM3(ENTL || ID || a || b || Gx || Gy || Px || Py).
#include <openssl/crypto.h>

#include <array>
#include <cstdint>
#include <string_view>

#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm3/sm3.h"

namespace smx::sm2 {
namespace {

using Number = std::array<uint8_t, kNumberLen>;

// Lowercase letters are tested first, then uppercase, and anything else is taken as a decimal
// digit, so both 'c' and 'C' give 12 and '7' gives 7.
constexpr uint8_t HexDigit(char c) {
  return static_cast<uint8_t>(c >= 'a' ? c - 'a' + 10 : c >= 'A' ? c - 'A' + 10 : c - '0');
}

// 64 hexadecimal digits as 32 bytes, at compile time.
consteval Number FromHex(std::string_view hex) {
  // Throwing inside a consteval function stops compilation, so a constant with the wrong number of
  // digits cannot build.
  if (hex.size() != 2 * kNumberLen) throw "a curve parameter has 64 hexadecimal digits";
  Number out{};
  for (size_t i = 0; i < kNumberLen; ++i) {
    // Two digits make one byte, the first as the high nibble: "C4" gives 0xC4.
    out[i] = static_cast<uint8_t>(HexDigit(hex[2 * i]) << 4 | HexDigit(hex[2 * i + 1]));
  }
  return out;
}

// The recommended curve of GB/T 32918.5: y^2 = x^3 + ax + b with generator
// (Gx, Gy).
constexpr Number kRecommendedA = FromHex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC");
constexpr Number kRecommendedB = FromHex("28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93");
constexpr Number kRecommendedGx = FromHex("32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7");
constexpr Number kRecommendedGy = FromHex("BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0");

// The default user identity; ENTL is 8 * 16 = 0x0080.
constexpr std::string_view kDefaultId = "1234567812345678";

}  // namespace

void ZValue(std::span<const uint8_t> id, const uint8_t a[kNumberLen], const uint8_t b[kNumberLen],
            const uint8_t gx[kNumberLen], const uint8_t gy[kNumberLen], const uint8_t px[kNumberLen],
            const uint8_t py[kNumberLen], uint8_t out_z[32]) {
  // ENTL is two bytes: the bit length of the identity modulo 65536.
  const uint16_t entl = static_cast<uint16_t>(id.size() * 8);
  // ENTL goes into the hash big-endian: the 16-byte default identity gives 128, which is written
  // as {0x00, 0x80}.
  const uint8_t entl_bytes[2] = {static_cast<uint8_t>(entl >> 8), static_cast<uint8_t>(entl)};
  SM3_CTX ctx;
  SM3_Init(&ctx);
  SM3_Update(&ctx, entl_bytes, sizeof(entl_bytes));
  SM3_Update(&ctx, id.data(), id.size());
  // The six numbers are absorbed in the order of the formula, each as exactly 32 bytes.
  for (const uint8_t* number : {a, b, gx, gy, px, py}) {
    SM3_Update(&ctx, number, kNumberLen);
  }
  SM3_Final(out_z, &ctx);
  // The context still holds the absorbed bytes, so it is wiped before it goes out of scope.
  OPENSSL_cleanse(&ctx, sizeof(ctx));
}

}  // namespace smx::sm2

extern "C" {

int _SM2_CalculateZValue(const unsigned char* id, unsigned int idLen, const BIGNUM* a, const BIGNUM* b,
                         const BIGNUM* Gx, const BIGNUM* Gy, const BIGNUM* Px, const BIGNUM* Py,
                         unsigned char Z[32]) {
  // A null identity with length 0 is accepted as an empty identity, and ENTL is then 0.
  if (Z == nullptr || (id == nullptr && idLen != 0)) return 0;
  unsigned char numbers[6][smx::sm2::kNumberLen];
  const BIGNUM* const inputs[6] = {a, b, Gx, Gy, Px, Py};
  for (int i = 0; i < 6; ++i) {
    // A number that fails conversion returns 0 before any hashing, leaving Z unwritten.
    if (!_SM2_GetBNBytes(inputs[i], numbers[i])) return 0;
  }
  smx::sm2::ZValue({id, idLen}, numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5], Z);
  return 1;
}

int _SM2_CalculateDefaultZValue(const unsigned char Px[32], const unsigned char Py[32], unsigned char Z[32]) {
  using namespace smx::sm2;
  if (Px == nullptr || Py == nullptr || Z == nullptr) return 0;
  // The identity's 16 characters are hashed as raw bytes, with no terminator.
  const auto* id = reinterpret_cast<const uint8_t*>(kDefaultId.data());
  ZValue({id, kDefaultId.size()}, kRecommendedA.data(), kRecommendedB.data(), kRecommendedGx.data(),
         kRecommendedGy.data(), Px, Py, Z);
  return 1;
}

}  // extern "C"
