// SM2 public-key encryption (GB/T 32918.4 §6 and §7) with the ciphertext in
// the order C1 || C2 || C3: C1 = 04 || x1 || y1 = k*G, C2 = M xor KDF(x2 ||
// y2), C3 = SM3(x2 || M || y2) with (x2, y2) = k*P = d*C1.
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstring>
#include <exception>

#include "crypto/sm/common/secret_buffer.h"
#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/kdf/sm2_kdf.h"
#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm2/sm2_curve.h"
#include "crypto/sm/sm2/sm2_declassify.h"
#include "crypto/sm/sm2/sm2_recommended.h"
#include "crypto/sm/sm2/sm2_retry.h"
#include "crypto/sm/sm3/sm3.h"

namespace smx::sm2 {
namespace {

// x2 || y2 after the 0x04 of the uncompressed encoding; wiped on release.
struct SharedPoint {
  SecretBuffer encoded{kC1Len};
  const uint8_t* x2() const { return encoded.data() + 1; }
  const uint8_t* y2() const { return encoded.data() + 1 + kNumberLen; }
  const uint8_t* x2y2() const { return encoded.data() + 1; }
};

// `point` in the uncompressed form 04 || x || y.
bool Encode(const EC_GROUP* group, const EC_POINT* point, uint8_t out[kC1Len], BN_CTX* ctx) {
  return EC_POINT_point2oct(group, point, POINT_CONVERSION_UNCOMPRESSED, out, kC1Len, ctx) == kC1Len;
}

// False when h*P is the point at infinity (GB/T 32918.4 §6.1 A3, §7.1 B2).
// With cofactor 1 that is P itself, which is a finite point here.
bool CofactorMultipleIsFinite(const EC_GROUP* group, const EC_POINT* point, BN_CTX* ctx) {
  const BIGNUM* h = EC_GROUP_get0_cofactor(group);
  if (h == nullptr) return false;
  if (BN_is_one(h)) return EC_POINT_is_at_infinity(group, point) == 0;
  UniquePtr<EC_POINT> s(EC_POINT_new(group));
  return s && EC_POINT_mul(group, s.get(), nullptr, point, h, ctx) &&
         EC_POINT_is_at_infinity(group, s.get()) == 0;
}

// C3 = SM3(x2 || M || y2).
void HashC3(const SharedPoint& shared, std::span<const uint8_t> msg, uint8_t out[32]) {
  SM3_CTX ctx;
  SM3_Init(&ctx);
  SM3_Update(&ctx, shared.x2(), kNumberLen);
  SM3_Update(&ctx, msg.data(), msg.size());
  SM3_Update(&ctx, shared.y2(), kNumberLen);
  SM3_Final(out, &ctx);
  OPENSSL_cleanse(&ctx, sizeof(ctx));
}

// t = KDF(x2 || y2, 8 * len bits) into `stream`; false when the KDF fails.
bool KeyStream(const SharedPoint& shared, SecretBuffer& stream) {
  return _SM2_KDF(shared.x2y2(), 2 * kNumberLen, static_cast<int>(stream.size() * 8), stream.data()) == 1;
}

bool InOneToNMinusOne(const BIGNUM* x, const BIGNUM* n) {
  return !BN_is_negative(x) && !BN_is_zero(x) && BN_cmp(x, n) < 0;
}

// A non-negative number of at most 32 bytes as a 32-byte array.
bool ToArray(const BIGNUM* x, uint8_t out[kNumberLen]) {
  return !BN_is_negative(x) && BN_bn2binpad(x, out, kNumberLen) == static_cast<int>(kNumberLen);
}

// Whether the key stream is all zero, reading every byte; only the verdict is
// published.
bool AllZero(const SecretBuffer& stream) {
  uint8_t any = 0;
  for (size_t i = 0; i < stream.size(); ++i) any |= stream[i];
  return Declassified(any) == 0;
}

// A5 to A8 once C1 and the shared point are known.
Attempt FinishEncrypt(std::span<const uint8_t> msg, const uint8_t c1[kC1Len], const SharedPoint& shared,
                      std::span<uint8_t> out) {
  // A5: t = KDF(x2 || y2, klen); an all-zero t needs another k.
  SecretBuffer stream(msg.size());
  if (!KeyStream(shared, stream)) return Attempt::kFail;
  if (AllZero(stream)) return Attempt::kRetry;
  // A7: C3 over the message while it is still intact.
  uint8_t c3[32];
  HashC3(shared, msg, c3);
  // A6: C2 = M xor t, built in the key-stream buffer.
  for (size_t i = 0; i < msg.size(); ++i) stream[i] ^= msg[i];

  // A8: every read of `msg` is done; `out` may overlap it.
  std::memcpy(out.data(), c1, kC1Len);
  std::memcpy(out.data() + kC1Len, stream.data(), msg.size());
  std::memcpy(out.data() + kC1Len + msg.size(), c3, sizeof(c3));
  Declassify(out.data(), msg.size() + kCipherOverhead);  // the ciphertext is public
  return Attempt::kDone;
}

// B4 to B6 once the shared point is known.
bool FinishDecrypt(std::span<const uint8_t> c2, std::span<const uint8_t> c3, const SharedPoint& shared,
                   std::span<uint8_t> out) {
  // B4: t = KDF(x2 || y2, klen), not all zero.
  SecretBuffer plain(c2.size());
  if (!KeyStream(shared, plain) || AllZero(plain)) {
    return false;
  }
  // B5: M' = C2 xor t, still in scratch memory.
  for (size_t i = 0; i < c2.size(); ++i) plain[i] ^= c2[i];
  // B6: u = SM3(x2 || M' || y2) must equal C3; only then is M' released.
  uint8_t u[32];
  HashC3(shared, plain.span(), u);
  const bool match = Declassified(CRYPTO_memcmp(u, c3.data(), sizeof(u))) == 0;
  OPENSSL_cleanse(u, sizeof(u));
  if (!match) return false;
  std::memmove(out.data(), plain.data(), c2.size());
  return true;
}

}  // namespace

Attempt EncryptRecommended(std::span<const uint8_t> msg, const AffinePoint& pub, const uint8_t k[kNumberLen],
                           std::span<uint8_t> out) {
  if (msg.empty() || msg.size() > kMaxMessageLen || out.size() < msg.size() + kCipherOverhead ||
      !recommended::InOneToNMinusOne(k)) {
    return Attempt::kFail;
  }
  // A2: C1 = k*G. A3: h = 1 and P is a point of the curve, so h*P is finite.
  // A4: (x2, y2) = k*P.
  uint8_t c1[kC1Len];
  c1[0] = POINT_CONVERSION_UNCOMPRESSED;
  recommended::BaseMul(k, c1 + 1, c1 + 1 + kNumberLen);
  SharedPoint shared;
  shared.encoded.data()[0] = POINT_CONVERSION_UNCOMPRESSED;
  recommended::PointMul(k, pub, shared.encoded.data() + 1, shared.encoded.data() + 1 + kNumberLen);
  return FinishEncrypt(msg, c1, shared, out);
}

bool EncryptRecommended(std::span<const uint8_t> msg, const AffinePoint& pub, std::span<uint8_t> out) {
  uint8_t k[kNumberLen];
  const bool done = RetryWithFreshK(k, recommended::DrawScalar, [&](const uint8_t* fresh) {
    return EncryptRecommended(msg, pub, fresh, out);
  });
  OPENSSL_cleanse(k, sizeof(k));
  return done;
}

bool DecryptRecommended(std::span<const uint8_t> cipher, const uint8_t d[kNumberLen],
                        std::span<uint8_t> out) {
  if (cipher.size() <= kCipherOverhead || cipher.size() - kCipherOverhead > kMaxMessageLen) return false;
  const size_t msg_len = cipher.size() - kCipherOverhead;
  if (out.size() < msg_len || !recommended::InOneToNMinusOne(d)) return false;
  // B1: C1 must be an uncompressed point of the curve with coordinates below
  // p. B2: with h = 1, h*C1 is C1, which is finite.
  AffinePoint c1;
  if (cipher[0] != POINT_CONVERSION_UNCOMPRESSED ||
      !AffineFromBytes(&c1, cipher.data() + 1, cipher.data() + 1 + kNumberLen)) {
    return false;
  }
  // B3: (x2, y2) = d*C1.
  SharedPoint shared;
  shared.encoded.data()[0] = POINT_CONVERSION_UNCOMPRESSED;
  recommended::PointMul(d, c1, shared.encoded.data() + 1, shared.encoded.data() + 1 + kNumberLen);
  return FinishDecrypt(cipher.subspan(kC1Len, msg_len), cipher.last(32), shared, out);
}

Attempt EncryptWithK(const EC_GROUP* group, std::span<const uint8_t> msg, const EC_POINT* pub,
                     const BIGNUM* k, std::span<uint8_t> out, BN_CTX* ctx) {
  const BIGNUM* n = EC_GROUP_get0_order(group);
  if (n == nullptr || msg.empty() || msg.size() > kMaxMessageLen ||
      out.size() < msg.size() + kCipherOverhead || !InOneToNMinusOne(k, n)) {
    return Attempt::kFail;
  }
  if (recommended::IsRecommendedGroup(group)) {
    uint8_t encoded[kC1Len];
    uint8_t k_bytes[kNumberLen];
    AffinePoint point;
    if (!Encode(group, pub, encoded, ctx) ||
        !AffineFromBytes(&point, encoded + 1, encoded + 1 + kNumberLen) || !ToArray(k, k_bytes)) {
      return Attempt::kFail;
    }
    const Attempt attempt = EncryptRecommended(msg, point, k_bytes, out);
    OPENSSL_cleanse(k_bytes, sizeof(k_bytes));
    return attempt;
  }
  UniquePtr<EC_POINT> point(EC_POINT_new(group));
  if (!point) return Attempt::kFail;

  // A2: C1 = k*G.
  uint8_t c1[kC1Len];
  if (!EC_POINT_mul(group, point.get(), k, nullptr, nullptr, ctx) || !Encode(group, point.get(), c1, ctx)) {
    return Attempt::kFail;
  }
  // A3: h*P must be finite.
  if (!CofactorMultipleIsFinite(group, pub, ctx)) return Attempt::kFail;
  // A4: (x2, y2) = k*P.
  SharedPoint shared;
  if (!EC_POINT_mul(group, point.get(), nullptr, pub, k, ctx) ||
      !Encode(group, point.get(), shared.encoded.data(), ctx)) {
    return Attempt::kFail;
  }
  return FinishEncrypt(msg, c1, shared, out);
}

bool Encrypt(const EC_GROUP* group, std::span<const uint8_t> msg, const EC_POINT* pub, std::span<uint8_t> out,
             BN_CTX* ctx) {
  const BIGNUM* n = EC_GROUP_get0_order(group);
  UniquePtr<BIGNUM> k(BN_new());
  if (n == nullptr || !k) return false;
  BN_set_flags(k.get(), BN_FLG_CONSTTIME);
  return RetryWithFreshK(
      k.get(), [n](BIGNUM* fresh) { return DrawK(n, fresh); },
      [&](const BIGNUM* fresh) { return EncryptWithK(group, msg, pub, fresh, out, ctx); });
}

bool Decrypt(const EC_GROUP* group, std::span<const uint8_t> cipher, const BIGNUM* d, std::span<uint8_t> out,
             BN_CTX* ctx) {
  const BIGNUM* n = EC_GROUP_get0_order(group);
  // At least one message byte, and a length the KDF can count in bits.
  if (n == nullptr || cipher.size() <= kCipherOverhead || cipher.size() - kCipherOverhead > kMaxMessageLen) {
    return false;
  }
  const size_t msg_len = cipher.size() - kCipherOverhead;
  if (out.size() < msg_len) return false;
  if (recommended::IsRecommendedGroup(group)) {
    // The range of d is checked on the array, in constant time.
    uint8_t d_bytes[kNumberLen];
    const bool ok = NumberToFixedBytes(d, d_bytes) && DecryptRecommended(cipher, d_bytes, out);
    OPENSSL_cleanse(d_bytes, sizeof(d_bytes));
    return ok;
  }
  if (!InOneToNMinusOne(d, n)) return false;
  const std::span<const uint8_t> c1 = cipher.first(kC1Len);

  // B1: C1 must be an uncompressed point of the curve. The decoder also takes
  // the hybrid forms 06 and 07, hence the explicit first-byte check; it
  // rejects coordinates of p or more.
  UniquePtr<EC_POINT> point(EC_POINT_new(group));
  if (!point || c1[0] != POINT_CONVERSION_UNCOMPRESSED ||
      !EC_POINT_oct2point(group, point.get(), c1.data(), c1.size(), ctx) ||
      EC_POINT_is_on_curve(group, point.get(), ctx) != 1) {
    return false;
  }
  // B2: h*C1 must be finite.
  if (!CofactorMultipleIsFinite(group, point.get(), ctx)) return false;
  // B3: (x2, y2) = d*C1.
  UniquePtr<EC_POINT> product(EC_POINT_new(group));
  SharedPoint shared;
  if (!product || !EC_POINT_mul(group, product.get(), nullptr, point.get(), d, ctx) ||
      !Encode(group, product.get(), shared.encoded.data(), ctx)) {
    return false;
  }
  return FinishDecrypt(cipher.subspan(kC1Len, msg_len), cipher.last(32), shared, out);
}

}  // namespace smx::sm2

namespace {

// The frame of both flat functions, which report by their result alone: runs
// `op()`, takes the package's errors off the queue again, and counts an
// exception (out of memory for the key stream or the recovered message) as a
// failure.
template <typename Op>
int ByResult(Op op) {
  ERR_set_mark();
  bool ok = false;
  try {
    ok = op();
  } catch (const std::exception&) {
    ok = false;
  }
  ERR_pop_to_mark();
  return ok ? 1 : 0;
}

// The same on the named curve's group with a new BN_CTX.
template <typename Op>
int ByResultOnCurve(int curve_nid, Op op) {
  return ByResult([&] {
    const smx::sm2::CurveGroup curve = smx::sm2::CurveGroup::Named(curve_nid);
    smx::UniquePtr<BN_CTX> ctx(BN_CTX_new());
    return curve && ctx && op(curve.get(), ctx.get());
  });
}

}  // namespace

extern "C" {

int _SM2_encrypt(int curveNid, const unsigned char* M, unsigned int mLen, const BIGNUM* Px, const BIGNUM* Py,
                 unsigned char* out) {
  using namespace smx::sm2;
  if (M == nullptr || out == nullptr || Px == nullptr || Py == nullptr || mLen == 0 ||
      mLen > kMaxMessageLen) {
    return 0;
  }
  if (curveNid == kRecommendedCurve) {
    // Our arithmetic end to end: no group, point or BN_CTX of the package.
    return ByResult([&] {
      uint8_t x[kNumberLen], y[kNumberLen];
      AffinePoint pub;
      return ToArray(Px, x) && ToArray(Py, y) && AffineFromBytes(&pub, x, y) &&
             EncryptRecommended({M, mLen}, pub, {out, mLen + kCipherOverhead});
    });
  }
  return ByResultOnCurve(curveNid, [&](const EC_GROUP* group, BN_CTX* ctx) {
    smx::UniquePtr<EC_POINT> pub(EC_POINT_new(group));
    return pub && SetPublicPoint(group, Px, Py, pub.get(), ctx) &&
           Encrypt(group, {M, mLen}, pub.get(), {out, mLen + kCipherOverhead}, ctx);
  });
}

int _SM2_decrypt(int curveNid, const unsigned char* cipher, unsigned int cLen, const BIGNUM* d,
                 unsigned char* out) {
  using namespace smx::sm2;
  if (cipher == nullptr || out == nullptr || d == nullptr || cLen <= kCipherOverhead) return 0;
  if (curveNid == kRecommendedCurve) {
    return ByResult([&] {
      uint8_t key[kNumberLen];
      const bool ok = NumberToFixedBytes(d, key) &&
                      DecryptRecommended({cipher, cLen}, key, {out, cLen - kCipherOverhead});
      OPENSSL_cleanse(key, sizeof(key));
      return ok;
    });
  }
  return ByResultOnCurve(curveNid, [&](const EC_GROUP* group, BN_CTX* ctx) {
    return Decrypt(group, {cipher, cLen}, d, {out, cLen - kCipherOverhead}, ctx);
  });
}

}  // extern "C"
