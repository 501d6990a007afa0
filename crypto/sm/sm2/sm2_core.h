// The SM2 algorithms of GB/T 32918 over any prime-field group, behind the
// flat functions of sm2.h.
//
// Each randomised operation is split into a core that takes the ephemeral k
// (so the worked examples of the standard are known-answer tests) and the
// loop that draws k with the package's private random generator.
//
// The group is borrowed and only read, so a cached group may be shared by
// threads. Every function takes a BN_CTX owned by the caller. Secret numbers
// and bytes made here are cleared before release.
#ifndef SMX_CRYPTO_SM_SM2_SM2_CORE_H_
#define SMX_CRYPTO_SM_SM2_SM2_CORE_H_

#include <openssl/bn.h>
#include <openssl/ec.h>

#include <cstddef>
#include <cstdint>
#include <span>

namespace smx::sm2 {

struct AffinePoint;  // sm2_point.h

// Bytes of a number of the 256-bit curves.
inline constexpr size_t kNumberLen = 32;
// 0x04 || x1 || y1.
inline constexpr size_t kC1Len = 1 + 2 * kNumberLen;
// C1 and C3 around the masked message.
inline constexpr size_t kCipherOverhead = kC1Len + 32;
// The KDF counts the key stream in bits in a signed 32-bit int, so a message
// is shorter than 2^28 bytes.
inline constexpr size_t kMaxMessageLen = (size_t{1} << 28) - 1;

// The outcome of one attempt with a given k.
enum class Attempt {
  kDone,   // the result is written
  kRetry,  // this k gives no result (r = 0, r + k = n, s = 0, an all-zero key stream): draw another
  kFail,   // invalid input or a library failure
};

// Signing with a chosen k (GB/T 32918.2 §6.1, steps A4 to A6): r = (e + x1)
// mod n with (x1, y1) = k*G, s = (1 + d)^-1 * (k - r*d) mod n. d must be in
// 1..n-2 and k in 1..n-1. Writes r and s on kDone only. Failures are raised
// on the error queue.
[[nodiscard]] Attempt SignWithK(const EC_GROUP* group, const BIGNUM* e, const BIGNUM* d, const BIGNUM* k,
                                BIGNUM* r, BIGNUM* s, BN_CTX* ctx);

// Signing with k drawn uniformly from 1..n-1, drawing again while the
// attempt asks for it. Writes r and s on success only.
[[nodiscard]] bool Sign(const EC_GROUP* group, const BIGNUM* e, const BIGNUM* d, BIGNUM* r, BIGNUM* s,
                        BN_CTX* ctx);

// Verification (GB/T 32918.2 §7.1, steps B1, B2 and B5 to B7) against the
// public key (px, py), which must be a point of the group. True when valid;
// an invalid signature raises EC_R_BAD_SIGNATURE.
[[nodiscard]] bool Verify(const EC_GROUP* group, const BIGNUM* r, const BIGNUM* s, const BIGNUM* px,
                          const BIGNUM* py, const BIGNUM* e, BN_CTX* ctx);

// Sets `point` to (x, y) when both coordinates are in 0..p-1 and the point
// lies on the curve; false otherwise.
[[nodiscard]] bool SetPublicPoint(const EC_GROUP* group, const BIGNUM* x, const BIGNUM* y, EC_POINT* point,
                                  BN_CTX* ctx);

// Encryption with a chosen k (GB/T 32918.4 §6.1, steps A2 to A8) of `msg`
// (1..kMaxMessageLen bytes) for public point `pub`. Writes C1 || C2 || C3 to
// out[0 .. msg.size() + kCipherOverhead) on kDone only, after every read of
// `msg`, so `out` may overlap it. k must be in 1..n-1.
[[nodiscard]] Attempt EncryptWithK(const EC_GROUP* group, std::span<const uint8_t> msg, const EC_POINT* pub,
                                   const BIGNUM* k, std::span<uint8_t> out, BN_CTX* ctx);

// Encryption with k drawn uniformly from 1..n-1.
[[nodiscard]] bool Encrypt(const EC_GROUP* group, std::span<const uint8_t> msg, const EC_POINT* pub,
                           std::span<uint8_t> out, BN_CTX* ctx);

// Decryption (GB/T 32918.4 §7.1) of C1 || C2 || C3 with private key d in
// 1..n-1. The message is recovered into scratch memory and copied to
// out[0 .. cipher.size() - kCipherOverhead) only when C3 checks.
[[nodiscard]] bool Decrypt(const EC_GROUP* group, std::span<const uint8_t> cipher, const BIGNUM* d,
                           std::span<uint8_t> out, BN_CTX* ctx);

// Encryption and decryption on the recommended curve with our own
// arithmetic, for a public point already checked (AffineFromBytes), a k in
// 1..n-1 or one drawn here, and d in 1..n-1, all 32 bytes big-endian. The
// same contracts as EncryptWithK, Encrypt and Decrypt above.
[[nodiscard]] Attempt EncryptRecommended(std::span<const uint8_t> msg, const AffinePoint& pub,
                                         const uint8_t k[kNumberLen], std::span<uint8_t> out);
[[nodiscard]] bool EncryptRecommended(std::span<const uint8_t> msg, const AffinePoint& pub,
                                      std::span<uint8_t> out);
[[nodiscard]] bool DecryptRecommended(std::span<const uint8_t> cipher, const uint8_t d[kNumberLen],
                                      std::span<uint8_t> out);

// A non-negative number below 2^256 as 32 bytes big-endian, for secrets
// such as d and r: the bits are read one by one, so neither a branch nor an
// index depends on the value (BN_bn2binpad and BN_bin2bn branch on its
// length). Only the sign and the limb count decide, and a number of more
// than four limbs is refused without reading its limbs. False, with `out`
// zeroed, for a negative number or one of 2^256 or more.
[[nodiscard]] bool NumberToFixedBytes(const BIGNUM* x, uint8_t out[kNumberLen]);

// The low 256 bits of a non-negative number as 32 bytes big-endian, read as
// in NumberToFixedBytes whatever the number's length.
void NumberLowBytes(const BIGNUM* x, uint8_t out[kNumberLen]);

// New key pair on the group: d uniform in 1..n-2 (so every key can sign),
// (x, y) = d*G. Writes the outputs on success only.
[[nodiscard]] bool GenerateKey(const EC_GROUP* group, BIGNUM* d, BIGNUM* x, BIGNUM* y, BN_CTX* ctx);

// Z = SM3(ENTL || ID || a || b || Gx || Gy || Px || Py) (GB/T 32918.2 §5.5)
// over the numbers as 32-byte arrays. ENTL is 8 * id.size() modulo 65536.
void ZValue(std::span<const uint8_t> id, const uint8_t a[kNumberLen], const uint8_t b[kNumberLen],
            const uint8_t gx[kNumberLen], const uint8_t gy[kNumberLen], const uint8_t px[kNumberLen],
            const uint8_t py[kNumberLen], uint8_t out_z[32]);

}  // namespace smx::sm2

#endif  // SMX_CRYPTO_SM_SM2_SM2_CORE_H_
