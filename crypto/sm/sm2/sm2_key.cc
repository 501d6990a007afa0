// SM2 keys and numbers: the public-point check, key generation and the
// conversions between numbers and 32-byte big-endian arrays.
#include <openssl/crypto.h>
#include <openssl/err.h>

#include <cstring>

#include "crypto/sm/common/unique_ptr.h"
#include "crypto/sm/sm2/sm2.h"
#include "crypto/sm/sm2/sm2_core.h"
#include "crypto/sm/sm2/sm2_curve.h"
#include "crypto/sm/sm2/sm2_recommended.h"

namespace smx::sm2 {

bool SetPublicPoint(const EC_GROUP* group, const BIGNUM* x, const BIGNUM* y, EC_POINT* point, BN_CTX* ctx) {
  // The package reduces coordinates modulo p before its curve check, so
  // (x + p, y) would pass as (x, y): only the canonical form is accepted.
  const BIGNUM* p = EC_GROUP_get0_field(group);
  if (p == nullptr || BN_is_negative(x) || BN_is_negative(y) || BN_cmp(x, p) >= 0 || BN_cmp(y, p) >= 0) {
    return false;
  }
  return EC_POINT_set_affine_coordinates(group, point, x, y, ctx) == 1 &&
         EC_POINT_is_on_curve(group, point, ctx) == 1;
}

void NumberLowBytes(const BIGNUM* x, uint8_t out[kNumberLen]) {
  std::memset(out, 0, kNumberLen);
  // BN_is_bit_set reads the limb when the position lies below the number's
  // limb count and returns 0 otherwise: a test of the count, never of the
  // value.
  for (int bit = 0; bit < static_cast<int>(8 * kNumberLen); ++bit) {
    const auto set = static_cast<uint8_t>(BN_is_bit_set(x, bit) & 1);
    out[kNumberLen - 1 - static_cast<size_t>(bit / 8)] |= static_cast<uint8_t>(set << (bit % 8));
  }
}

bool NumberToFixedBytes(const BIGNUM* x, uint8_t out[kNumberLen]) {
  std::memset(out, 0, kNumberLen);
  if (BN_is_negative(x)) return false;
  // x >> 256 is zero without a read of the limbs when x has at most four of
  // them; a longer number is out of range for every caller.
  UniquePtr<BIGNUM> high(BN_new());
  if (!high || !BN_rshift(high.get(), x, static_cast<int>(8 * kNumberLen)) || !BN_is_zero(high.get())) {
    return false;
  }
  NumberLowBytes(x, out);
  return true;
}

bool GenerateKey(const EC_GROUP* group, BIGNUM* d, BIGNUM* x, BIGNUM* y, BN_CTX* ctx) {
  const BIGNUM* n = EC_GROUP_get0_order(group);
  UniquePtr<BIGNUM> range(BN_new());
  UniquePtr<BIGNUM> key(BN_new());
  UniquePtr<BIGNUM> px(BN_new());
  UniquePtr<BIGNUM> py(BN_new());
  UniquePtr<EC_POINT> pub(EC_POINT_new(group));
  if (n == nullptr || !range || !key || !px || !py || !pub) return false;
  BN_set_flags(key.get(), BN_FLG_CONSTTIME);
  // d = 1 + (uniform in 0..n-3), so d is uniform in 1..n-2.
  if (BN_copy(range.get(), n) == nullptr || !BN_sub_word(range.get(), 2) ||
      !BN_priv_rand_range(key.get(), range.get()) || !BN_add_word(key.get(), 1)) {
    return false;
  }
  if (recommended::IsRecommendedGroup(group)) {
    uint8_t d_bytes[kNumberLen], x_bytes[kNumberLen], y_bytes[kNumberLen];
    const bool ok = BN_bn2binpad(key.get(), d_bytes, kNumberLen) == static_cast<int>(kNumberLen);
    if (ok) recommended::BaseMul(d_bytes, x_bytes, y_bytes);
    OPENSSL_cleanse(d_bytes, sizeof(d_bytes));
    if (!ok || BN_bin2bn(x_bytes, kNumberLen, px.get()) == nullptr ||
        BN_bin2bn(y_bytes, kNumberLen, py.get()) == nullptr) {
      return false;
    }
  } else if (!EC_POINT_mul(group, pub.get(), key.get(), nullptr, nullptr, ctx) ||
             !EC_POINT_get_affine_coordinates(group, pub.get(), px.get(), py.get(), ctx)) {
    return false;
  }
  return BN_copy(d, key.get()) != nullptr && BN_copy(x, px.get()) != nullptr &&
         BN_copy(y, py.get()) != nullptr;
}

}  // namespace smx::sm2

namespace {

using smx::UniquePtr;
using smx::sm2::CurveGroup;
using smx::sm2::kNumberLen;

}  // namespace

extern "C" {

int _SM2_point_is_on_curve(const BIGNUM* x, const BIGNUM* y, int curveNid) {
  if (x == nullptr || y == nullptr) return 0;
  ERR_set_mark();
  const CurveGroup curve = CurveGroup::Named(curveNid);
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  UniquePtr<EC_POINT> point(curve ? EC_POINT_new(curve.get()) : nullptr);
  const bool ok = point && ctx && smx::sm2::SetPublicPoint(curve.get(), x, y, point.get(), ctx.get());
  ERR_pop_to_mark();
  return ok ? 1 : 0;
}

int _SM2_generate_key(BIGNUM* d, BIGNUM* x, BIGNUM* y, int curveNid) {
  if (d == nullptr || x == nullptr || y == nullptr) return 0;
  ERR_set_mark();
  const CurveGroup curve = CurveGroup::Named(curveNid);
  UniquePtr<BN_CTX> ctx(BN_CTX_new());
  const bool ok = curve && ctx && smx::sm2::GenerateKey(curve.get(), d, x, y, ctx.get());
  ERR_pop_to_mark();
  return ok ? 1 : 0;
}

int _SM2_generate_keypair(unsigned char d[32], unsigned char Px[32], unsigned char Py[32]) {
  if (d == nullptr || Px == nullptr || Py == nullptr) return 0;
  UniquePtr<BIGNUM> d_bn(BN_new());
  UniquePtr<BIGNUM> x_bn(BN_new());
  UniquePtr<BIGNUM> y_bn(BN_new());
  if (!d_bn || !x_bn || !y_bn ||
      !_SM2_generate_key(d_bn.get(), x_bn.get(), y_bn.get(), smx::sm2::kRecommendedCurve)) {
    return 0;
  }
  unsigned char key[kNumberLen];
  unsigned char x[kNumberLen];
  unsigned char y[kNumberLen];
  const bool ok =
      _SM2_GetBNBytes(d_bn.get(), key) && _SM2_GetBNBytes(x_bn.get(), x) && _SM2_GetBNBytes(y_bn.get(), y);
  if (ok) {
    std::memcpy(d, key, kNumberLen);
    std::memcpy(Px, x, kNumberLen);
    std::memcpy(Py, y, kNumberLen);
  }
  OPENSSL_cleanse(key, sizeof(key));
  return ok ? 1 : 0;
}

int _SM2_GetBNBytes(const BIGNUM* bn, unsigned char out[32]) {
  if (bn == nullptr || out == nullptr) return 0;
  // BN_bn2binpad fails on a number longer than the pad and writes its
  // magnitude only, so both cases are refused here with a zeroed output.
  if (BN_is_negative(bn) || BN_bn2binpad(bn, out, kNumberLen) != static_cast<int>(kNumberLen)) {
    std::memset(out, 0, kNumberLen);
    return 0;
  }
  return 1;
}

int _SM2_Bytes2BN(const unsigned char* in, unsigned int len, BIGNUM* out) {
  if (out == nullptr || (in == nullptr && len != 0)) return 0;
  // Only the leftmost 256 bits of a longer string count, as for a digest
  // longer than the order (GB/T 32918.2 §6.1 A2 with a 256-bit n).
  const int used = len > kNumberLen ? static_cast<int>(kNumberLen) : static_cast<int>(len);
  return BN_bin2bn(in, used, out) != nullptr ? 1 : 0;
}

}  // extern "C"
